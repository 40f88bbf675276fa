#include "app/terminal/terminal_view.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kBarWidth = 40;

}  // namespace

TerminalView::TerminalView(Console& console, bool interactive)
    : console_(console), interactive_(interactive) {}

void TerminalView::SetCaption(const std::string& text) {
  HeadlessView::SetCaption(text);
  console_.SetTitle(text);
}

void TerminalView::ShowMessage(const std::string& text) {
  HeadlessView::ShowMessage(text);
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

std::string TerminalView::BarLine(const Bar& bar) const {
  // Positions above the upper end show a full bar, as the dialog's bars do.
  uint64_t span = bar.high > bar.low ? bar.high - bar.low : 1;
  uint64_t done = bar.position > bar.low ? std::min<uint64_t>(bar.position - bar.low, span) : 0;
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
  if (IsShown(Control::kTitleText))
    lines.push_back(GetText(Control::kTitleText));
  if (IsShown(Control::kStatusText)) {
    // The dialog's status text may run over two lines.
    const std::string status = GetText(Control::kStatusText);
    for (size_t start = 0;;) {
      const size_t end = status.find('\n', start);
      lines.push_back(status.substr(start, end - start));
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
  }
  if (IsShown(Control::kOverallBar))
    lines.push_back(BarLine(BarOf(Control::kOverallBar)));
  // The phase bar starts again in every phase; in a log it would only repeat.
  if (IsShown(Control::kPhaseBar) && console_.IsTerminal()) {
    lines.push_back(BarLine(BarOf(Control::kPhaseBar)));
  }
  console_.Draw(lines);
}
