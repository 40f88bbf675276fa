#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/wizard_view.h"

// A view that remembers everything the wizard did to it. Controls start with
// the visibility the dialog template gives them, so that a control the wizard
// forgets to hide is seen as shown.
class RecordingView : public WizardView {
 public:
  RecordingView() {
    for (Control control : {Control::kCancelButton, Control::kNextButton, Control::kStatusText,
                            Control::kTitleText, Control::kInstallCombo, Control::kPathEdit,
                            Control::kBrowseButton, Control::kOverallBar, Control::kPhaseBar}) {
      visible[control] = true;
    }
    visible[Control::kOkButton] = false;
    visible[Control::kLogList] = false;
  }

  void SetCaption(const std::string& text) override { caption = text; }
  void SetText(Control control, const std::string& text) override {
    texts[control] = text;
    if (control == Control::kStatusText)
      statusHistory.push_back(text);
  }
  std::string GetText(Control control) override { return texts[control]; }
  void Show(Control control, bool shown) override { visible[control] = shown; }
  void Enable(Control control, bool on) override { enabled[control] = on; }
  void SetBarRange(Control bar, uint32_t low, uint32_t high) override { ranges[bar] = {low, high}; }
  void SetBarPosition(Control bar, uint32_t position) override {
    positions[bar].push_back(position);
  }
  int AddComboItem(const std::string& text) override {
    auto at = std::upper_bound(comboItems.begin(), comboItems.end(), text);
    int index = static_cast<int>(at - comboItems.begin());
    comboItems.insert(at, text);
    comboData.insert(comboData.begin() + index, 0);
    return index;
  }
  void SetComboItemData(int index, uintptr_t data) override { comboData.at(index) = data; }
  int GetComboSelection() override { return comboSelection; }
  uintptr_t GetComboItemData(int index) override { return comboData.at(index); }
  void AddLogLine(const std::string& line) override { logLines.push_back(line); }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (onMessage)
      onMessage(text);
  }
  bool PickFolder(const std::string& title, std::string* path) override {
    pickerTitles.push_back(title);
    if (!pickerChooses)
      return false;
    *path = pickerFolder;
    return true;
  }
  void Close() override {
    ++closeCount;
    if (onClose)
      onClose();
  }

  bool Shown(Control control) { return visible[control]; }
  bool Enabled(Control control) { return enabled.count(control) == 0 || enabled[control]; }
  uint32_t LastPosition(Control bar) {
    return positions[bar].empty() ? UINT32_MAX : positions[bar].back();
  }

  std::string caption;
  std::map<Control, std::string> texts;
  std::vector<std::string> statusHistory;
  std::map<Control, bool> visible;
  std::map<Control, bool> enabled;
  std::map<Control, std::pair<uint32_t, uint32_t>> ranges;
  std::map<Control, std::vector<uint32_t>> positions;
  std::vector<std::string> comboItems;
  std::vector<uintptr_t> comboData;
  int comboSelection = -1;
  std::vector<std::string> logLines;
  std::vector<std::string> messages;
  std::function<void(const std::string&)> onMessage;
  bool pickerChooses = false;
  std::string pickerFolder;
  std::vector<std::string> pickerTitles;
  int closeCount = 0;
  std::function<void()> onClose;
};
