#include "app/terminal/terminal_view.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace {

constexpr int kBarWidth = 40;

}  // namespace

TerminalView::TerminalView(Console& console, bool interactive)
    : console_(console), interactive_(interactive) {
  // What the dialog template shows before the wizard hides anything.
  for (Control control : {Control::kCancelButton, Control::kNextButton, Control::kStatusText,
                          Control::kTitleText, Control::kInstallCombo, Control::kPathEdit,
                          Control::kBrowseButton, Control::kOverallBar, Control::kPhaseBar}) {
    visible_[control] = true;
  }
}

void TerminalView::SetCaption(const std::string& text) {
  console_.SetTitle(text);
}

void TerminalView::SetText(Control control, const std::string& text) {
  texts_[control] = text;
}

std::string TerminalView::GetText(Control control) {
  auto found = texts_.find(control);
  return found == texts_.end() ? std::string() : found->second;
}

void TerminalView::Show(Control control, bool visible) {
  visible_[control] = visible;
}

void TerminalView::Enable(Control control, bool enabled) {
  enabled_[control] = enabled;
}

bool TerminalView::IsShown(Control control) const {
  auto found = visible_.find(control);
  return found != visible_.end() && found->second;
}

bool TerminalView::IsEnabled(Control control) const {
  auto found = enabled_.find(control);
  return found == enabled_.end() || found->second;
}

void TerminalView::SetBarRange(Control bar, uint32_t low, uint32_t high) {
  bars_[bar].low = low;
  bars_[bar].high = high;
}

void TerminalView::SetBarPosition(Control bar, uint32_t position) {
  bars_[bar].position = position;
}

int TerminalView::AddComboItem(const std::string& text) {
  // Sorted without regard to case, as the dialog's combo box sorts.
  auto at = std::upper_bound(comboItems_.begin(), comboItems_.end(), text,
                             [](const std::string& a, const std::string& b) {
                               return platform::CompareIgnoringCase(a, b) < 0;
                             });
  int index = static_cast<int>(at - comboItems_.begin());
  comboItems_.insert(at, text);
  comboData_.insert(comboData_.begin() + index, 0);
  return index;
}

void TerminalView::SetComboItemData(int index, uintptr_t data) {
  if (index >= 0 && static_cast<size_t>(index) < comboData_.size())
    comboData_[index] = data;
}

uintptr_t TerminalView::GetComboItemData(int index) {
  if (index < 0 || static_cast<size_t>(index) >= comboData_.size())
    return UINTPTR_MAX;
  return comboData_[index];
}

void TerminalView::ShowMessage(const std::string& text) {
  console_.Print(text);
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
  if (IsShown(Control::kStatusText))
    lines.push_back(GetText(Control::kStatusText));
  if (IsShown(Control::kOverallBar))
    lines.push_back(BarLine(bars_[Control::kOverallBar]));
  // The phase bar starts again in every phase; in a log it would only repeat.
  if (IsShown(Control::kPhaseBar) && console_.IsTerminal()) {
    lines.push_back(BarLine(bars_[Control::kPhaseBar]));
  }
  console_.Draw(lines);
}
