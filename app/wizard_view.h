#pragma once

#include <cstdint>
#include <string>

// The dialog's controls, by their ids in dialog template 102.
enum class Control : int {
  kOkButton = 1,
  kCancelButton = 2,
  kLogList = 1001,
  kNextButton = 1002,
  kStatusText = 1003,
  kTitleText = 1004,
  kInstallCombo = 1005,
  kPathEdit = 1006,
  kBrowseButton = 1007,
  kOverallBar = 1008,
  kPhaseBar = 1010,
};

// What the wizard needs of a window. The Win32 dialog and the terminal front
// end implement it; tests use a recording fake.
class WizardView {
 public:
  virtual ~WizardView() = default;

  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetText(Control control, const std::string& text) = 0;
  virtual std::string GetText(Control control) = 0;
  virtual void Show(Control control, bool visible) = 0;
  virtual void Enable(Control control, bool enabled) = 0;

  virtual void SetBarRange(Control bar, uint32_t low, uint32_t high) = 0;
  virtual void SetBarPosition(Control bar, uint32_t position) = 0;

  // The combo box is sorted: AddComboItem returns where the item landed.
  virtual int AddComboItem(const std::string& text) = 0;
  virtual void SetComboItemData(int index, uintptr_t data) = 0;
  // -1 when no item is selected.
  virtual int GetComboSelection() = 0;
  virtual uintptr_t GetComboItemData(int index) = 0;

  // The hidden diagnostic list.
  virtual void AddLogLine(const std::string& line) = 0;

  // An OK message box owned by the view; returns when it is dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
  // The folder picker; true and `path` set if the user chose a folder.
  virtual bool PickFolder(const std::string& title, std::string* path) = 0;

  // Ends the dialog (the OK command).
  virtual void Close() = 0;
};
