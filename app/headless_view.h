#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/wizard_view.h"

// The wizard's window where there is none: it keeps the state of every
// control the wizard drives (texts, visibility, enabling, bars, the combo
// box's items) so that a front end can read it back, and shows nothing. A
// message box goes to the function given for messages, and the folder
// picker chooses nothing. The silent updater runs the wizard on it; the
// terminal's view adds the drawing.
class HeadlessView : public WizardView {
 public:
  using MessageSink = std::function<void(const std::string& text)>;

  explicit HeadlessView(MessageSink messages = nullptr);

  void SetMessageSink(MessageSink messages) { messages_ = std::move(messages); }

  void SetCaption(const std::string& text) override { caption_ = text; }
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

  bool IsShown(Control control) const;
  bool IsEnabled(Control control) const;
  const std::string& Caption() const { return caption_; }
  const std::vector<std::string>& ComboItems() const { return comboItems_; }
  void SelectComboItem(int index) { comboSelection_ = index; }
  bool IsClosed() const { return closed_; }
  const std::vector<std::string>& LogLines() const { return logLines_; }

 protected:
  struct Bar {
    uint32_t low = 0;
    uint32_t high = 100;
    uint32_t position = 0;
  };
  const Bar& BarOf(Control bar) { return bars_[bar]; }

 private:
  MessageSink messages_;
  std::string caption_;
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
