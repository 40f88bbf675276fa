#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace win {

// A control of a dialog, by its window handle. The wrappers own nothing:
// the dialog destroys its controls.
class Control {
 public:
  Control() = default;
  explicit Control(HWND handle) : handle_(handle) {}

  HWND Handle() const { return handle_; }

  void SetText(const std::string& text) const;
  std::string Text() const;
  void Show(bool visible) const;
  bool IsShown() const;
  void Enable(bool enabled) const;

 protected:
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

 private:
  HWND handle_ = nullptr;
};

class ListBox : public Control {
 public:
  using Control::Control;
  // Where the string landed (the list may be sorted), or LB_ERR.
  int AddString(const std::string& text) const;
};

class ComboBox : public Control {
 public:
  using Control::Control;
  void Clear() const;
  // Where the string landed (the list may be sorted), or CB_ERR.
  int AddString(const std::string& text) const;
  void SetItemData(int index, uintptr_t data) const;
  uintptr_t ItemData(int index) const;
  // CB_ERR (-1) when nothing is selected.
  int Selection() const;
};

class ProgressBar : public Control {
 public:
  using Control::Control;
  void SetRange(uint32_t low, uint32_t high) const;
  void SetPosition(uint32_t position) const;
};

}  // namespace win
