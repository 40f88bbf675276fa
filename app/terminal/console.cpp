#include "app/terminal/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The terminal's width in columns; 80 when it does not say.
size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A line that wraps would take more rows than the block counts and so spoil
// the redrawing in place; a long line keeps its start and its end, which
// for a folder path are the parts that say where the scan is.
std::string FitToWidth(const std::string& line, size_t columns) {
  if (columns < 16 || line.size() < columns)
    return line;
  size_t keep = columns - 1 - 3;
  size_t head = keep / 3;
  size_t tail = line.size() - (keep - head);
  while (head > 0 && IsContinuationByte(line[head]))
    --head;
  while (tail < line.size() && IsContinuationByte(line[tail]))
    ++tail;
  return line.substr(0, head) + "..." + line.substr(tail);
}

}  // namespace

Console::Console() : terminal_(::isatty(STDOUT_FILENO) == 1) {}

void Console::SetTitle(const std::string& title) {
  if (!terminal_)
    return;
  std::lock_guard<std::mutex> guard(lock_);
  std::printf("\x1b]0;%s\x07", title.c_str());
  std::fflush(stdout);
}

void Console::ClearBlockLocked() {
  // Back to the first line of the block, clearing it on the way.
  for (size_t i = 0; i < drawnLines_; ++i)
    std::fputs("\x1b[1A\r\x1b[2K", stdout);
  drawnLines_ = 0;
}

void Console::Draw(const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> guard(lock_);
  if (promptOpen_)
    return;
  if (terminal_) {
    if (lines == shown_ && drawnLines_ == lines.size())
      return;
    ClearBlockLocked();
    size_t columns = TerminalColumns();
    for (const std::string& line : lines) {
      std::printf("\r\x1b[2K%s\n", FitToWidth(line, columns).c_str());
    }
    drawnLines_ = lines.size();
  } else {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i < shown_.size() && shown_[i] == lines[i])
        continue;
      if (!lines[i].empty())
        std::printf("%s\n", lines[i].c_str());
    }
  }
  shown_ = lines;
  std::fflush(stdout);
}

void Console::Keep() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!terminal_)
    return;
  drawnLines_ = 0;
  shown_.clear();
}

void Console::Print(const std::string& line) {
  std::lock_guard<std::mutex> guard(lock_);
  if (terminal_)
    ClearBlockLocked();
  // The block is drawn again in full on the next Draw.
  if (terminal_)
    shown_.clear();
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void Console::Prompt(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  // On a terminal the prompt and the answer typed after it end with a new
  // line that the block does not know of: the block is drawn again in full
  // below them rather than over them.
  if (terminal_) {
    drawnLines_ = 0;
    shown_.clear();
  }
  promptOpen_ = true;
}

void Console::AnswerArrived() {
  std::lock_guard<std::mutex> guard(lock_);
  // Without a terminal the typed answer does not end the prompt's line.
  if (promptOpen_ && !terminal_)
    std::fputs("\n", stdout);
  promptOpen_ = false;
}

bool Console::AtEnd() {
  std::lock_guard<std::mutex> guard(inputLock_);
  return atEnd_ && pending_.empty();
}

bool Console::ReadLine(std::string* line, int timeoutMs) {
  std::lock_guard<std::mutex> guard(inputLock_);
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      if (!line->empty() && line->back() == '\r')
        line->pop_back();
      pending_.erase(0, end + 1);
      AnswerArrived();
      return true;
    }
    if (atEnd_) {
      // A last line without its end still counts as a line.
      if (pending_.empty())
        return false;
      *line = pending_;
      pending_.clear();
      AnswerArrived();
      return true;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&input, 1, timeoutMs);
    if (ready < 0 && errno == EINTR)
      return false;
    if (ready <= 0)
      return false;
    char buffer[512];
    ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      return false;
    if (got <= 0) {
      atEnd_ = true;
    } else {
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }
}

bool Console::WaitForLine(std::string* line) {
  while (!ReadLine(line, 200)) {
    if (AtEnd())
      return false;
  }
  return true;
}
