/*
 * Keeps a wizard's window state in memory. Texts, visibility, enabling and bars go into maps keyed
 * by control, and a control without an entry reads as a default. Combo items and their data lie in
 * two vectors that share one index, so both must grow together. A message is passed on only if a
 * sink was given.
 */
#include "app/headless_view.h"

#include <algorithm>
#include <utility>

#include "platform/ascii_case.h"

HeadlessView::HeadlessView(MessageSink messages) : messages_(std::move(messages)) {
  // What the dialog template shows before the wizard hides anything.
  for (Control control : {Control::kCancelButton, Control::kNextButton, Control::kStatusText,
                          Control::kTitleText, Control::kInstallCombo, Control::kPathEdit,
                          Control::kBrowseButton, Control::kOverallBar, Control::kPhaseBar}) {
    visible_[control] = true;
  }
}

void HeadlessView::SetText(Control control, const std::string& text) {
  texts_[control] = text;
}

std::string HeadlessView::GetText(Control control) {
  auto found = texts_.find(control);
  return found == texts_.end() ? std::string() : found->second;
}

void HeadlessView::Show(Control control, bool visible) {
  visible_[control] = visible;
}

void HeadlessView::Enable(Control control, bool enabled) {
  enabled_[control] = enabled;
}

// A control with no entry counts as hidden, so the constructor enters those that start out
// visible.
bool HeadlessView::IsShown(Control control) const {
  auto found = visible_.find(control);
  return found != visible_.end() && found->second;
}

// The default is the reverse of IsShown: a control counts as enabled until Enable says otherwise.
bool HeadlessView::IsEnabled(Control control) const {
  auto found = enabled_.find(control);
  return found == enabled_.end() || found->second;
}

void HeadlessView::SetBarRange(Control bar, uint32_t low, uint32_t high) {
  bars_[bar].low = low;
  bars_[bar].high = high;
}

void HeadlessView::SetBarPosition(Control bar, uint32_t position) {
  bars_[bar].position = position;
}

int HeadlessView::AddComboItem(const std::string& text) {
  // Sorted without regard to case, as the dialog's combo box sorts.
  auto at = std::upper_bound(comboItems_.begin(), comboItems_.end(), text,
                             [](const std::string& a, const std::string& b) {
                               return platform::CompareIgnoringCase(a, b) < 0;
                             });
  // The index is taken before the insert, which invalidates the iterator. With "alpha" and "Gamma"
  // held, "Beta" gets index 1 and "Gamma" moves to 2, its data moving along in comboData_.
  int index = static_cast<int>(at - comboItems_.begin());
  comboItems_.insert(at, text);
  comboData_.insert(comboData_.begin() + index, 0);
  return index;
}

void HeadlessView::SetComboItemData(int index, uintptr_t data) {
  if (index >= 0 && static_cast<size_t>(index) < comboData_.size())
    comboData_[index] = data;
}

uintptr_t HeadlessView::GetComboItemData(int index) {
  // An index of -1, which GetComboSelection gives when nothing is selected, ends here instead of
  // reading outside the vector.
  if (index < 0 || static_cast<size_t>(index) >= comboData_.size())
    return UINTPTR_MAX;
  return comboData_[index];
}

void HeadlessView::ShowMessage(const std::string& text) {
  if (messages_)
    messages_(text);
}

bool HeadlessView::PickFolder(const std::string&, std::string*) {
  return false;
}
