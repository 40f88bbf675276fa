/*
 * Draws progress over itself on one stderr line by starting each redraw with a carriage return;
 * Finish, also run by the destructor, adds the newline only after a draw.
 */
#include "tools/pack/progress_line.h"

#include <cstdio>

#include "platform/terminal.h"

namespace pack {

ProgressLine::ProgressLine(std::string label)
    : label_(std::move(label)), enabled_(platform::StandardErrorIsTerminal()) {}

ProgressLine::~ProgressLine() {
  Finish();
}

void ProgressLine::Update(uint64_t done, uint64_t total) {
  if (!enabled_)
    return;
  auto now = std::chrono::steady_clock::now();
  // A few redraws a second are enough to see it move.
  if (drawn_ && done < total && now - last_ < std::chrono::milliseconds(100))
    return;
  last_ = now;
  // A zero total counts as complete, which avoids dividing by it; 5 of 8 gives 62.
  unsigned percent = total == 0 ? 100u : static_cast<unsigned>(done * 100 / total);
  std::fprintf(stderr, "\r%s %3u%% (%.1f of %.1f MB)", label_.c_str(), percent, done / 1e6,
               total / 1e6);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::Finish() {
  if (drawn_)
    std::fputc('\n', stderr);
  drawn_ = false;
}

}  // namespace pack
