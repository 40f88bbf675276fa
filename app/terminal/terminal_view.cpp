#include "app/terminal/terminal_view.h"

#include <algorithm>

#include "app/wizard.h"

namespace {

constexpr int kBarWidth = 40;

}  // namespace

TerminalView::TerminalView(Console& console, bool interactive)
    : console_(console), interactive_(interactive) {}

void TerminalView::ShowTitle(const std::string& title) {
  title_ = title;
  console_.SetTitle(title);
}

void TerminalView::ShowScanProgress(uint32_t /*position*/, uint32_t foldersSearched,
                                    const std::string& folder) {
  // The scan has no end to measure against: the dialog's bar goes round,
  // and a percentage would mean nothing. The terminal says how far it has
  // searched and where it is.
  scanShown_ = true;
  foldersSearched_ = foldersSearched;
  scanFolder_ = folder;
}

void TerminalView::OfferChoice(const std::vector<std::string>& installations) {
  offered_ = installations;
}

void TerminalView::ShowUpdateStarted() {
  updateShown_ = true;
  overall_ = 0;
  phase_ = 0;
}

void TerminalView::ShowUpdateProgress(uint32_t overall, uint32_t phase) {
  overall_ = overall;
  phase_ = phase;
}

void TerminalView::ShowResult(const std::string& text) {
  scanShown_ = false;
  updateShown_ = false;
  status_ = text;
}

void TerminalView::ShowMessage(const std::string& text) {
  if (messages_)
    messages_(text);
  if (!interactive_)
    return;
  console_.Prompt("Press Enter to continue. ");
  std::string ignored;
  console_.WaitForLine(&ignored);
}

bool TerminalView::PickFolder(const std::string& title, std::string* path) {
  if (!interactive_)
    return false;
  console_.Prompt(title + " ");
  std::string line;
  if (!console_.WaitForLine(&line) || line.empty())
    return false;
  *path = line;
  return true;
}

std::string TerminalView::BarLine(uint32_t position, uint32_t range) const {
  // Positions above the upper end show a full bar, as the dialog's bars do.
  uint64_t span = range > 0 ? range : 1;
  uint64_t done = std::min<uint64_t>(position, span);
  int percent = static_cast<int>(done * 100 / span);
  if (!console_.IsTerminal()) {
    // Plain output gets a line per tenth, not one per tick.
    percent -= percent % 10;
    done = span * static_cast<uint64_t>(percent) / 100;
  }
  int filled = static_cast<int>(done * kBarWidth / span);
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  std::string number = std::to_string(percent) + "%";
  return line + std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number;
}

void TerminalView::Render() {
  std::vector<std::string> lines;
  if (!title_.empty())
    lines.push_back(title_);
  // The status text may run over two lines.
  for (size_t start = 0;;) {
    const size_t end = status_.find('\n', start);
    lines.push_back(status_.substr(start, end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  if (scanShown_) {
    if (console_.IsTerminal()) {
      std::string line = "Searched " + std::to_string(foldersSearched_) +
                         (foldersSearched_ == 1 ? " folder" : " folders");
      // Once the status line names the folder, this line need not.
      if (!scanFolder_.empty() && status_.find(scanFolder_) == std::string::npos)
        line += ", now in " + scanFolder_;
      lines.push_back(line);
    } else {
      // In a log a count would make a line per tick.
      lines.push_back("Searching the local drives for installations");
    }
  }
  if (updateShown_) {
    lines.push_back(BarLine(overall_, kOverallBarRange));
    // The phase bar starts again in every phase; in a log it would only
    // repeat.
    if (console_.IsTerminal())
      lines.push_back(BarLine(phase_, kPhaseBarRange));
  }
  // Below the result, while the updater clears up before it ends.
  if (!finishing_.empty() && console_.IsTerminal())
    lines.push_back(finishing_);
  console_.Draw(lines);
}
