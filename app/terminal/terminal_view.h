#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/terminal/console.h"
#include "app/wizard_view.h"

// The wizard's window on a terminal: it keeps the state of every control the
// wizard drives and shows the visible ones as a block of lines: the title,
// the status line and the progress bars.
class TerminalView : public WizardView {
 public:
  // `interactive`: message boxes and the folder picker may ask the user.
  TerminalView(Console& console, bool interactive);

  void SetCaption(const std::string& text) override;
  void SetText(Control control, const std::string& text) override;
  std::string GetText(Control control) override;
  void Show(Control control, bool visible) override;
  void Enable(Control control, bool enabled) override;
  void SetBarRange(Control bar, uint32_t low, uint32_t high) override;
  void SetBarPosition(Control bar, uint32_t position) override;
  int AddComboItem(const std::string& text) override;
  void SetComboItemData(int index, uintptr_t data) override;
  int GetComboSelection() override { return comboSelection_; }
  uintptr_t GetComboItemData(int index) override;
  void AddLogLine(const std::string& line) override { logLines_.push_back(line); }
  void ShowMessage(const std::string& text) override;
  bool PickFolder(const std::string& title, std::string* path) override;
  void Close() override { closed_ = true; }

  // Shows the visible controls on the console.
  void Render();

  bool IsShown(Control control) const;
  bool IsEnabled(Control control) const;
  const std::vector<std::string>& ComboItems() const { return comboItems_; }
  void SelectComboItem(int index) { comboSelection_ = index; }
  bool IsClosed() const { return closed_; }
  const std::vector<std::string>& LogLines() const { return logLines_; }

 private:
  struct Bar {
    uint32_t low = 0;
    uint32_t high = 100;
    uint32_t position = 0;
  };
  std::string BarLine(const Bar& bar) const;

  Console& console_;
  bool interactive_;
  std::map<Control, std::string> texts_;
  std::map<Control, bool> visible_;
  std::map<Control, bool> enabled_;
  std::map<Control, Bar> bars_;
  std::vector<std::string> comboItems_;
  std::vector<uintptr_t> comboData_;
  int comboSelection_ = -1;
  std::vector<std::string> logLines_;
  bool closed_ = false;
};
