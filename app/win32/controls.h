#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace win {

// A window handle bound to a control of a dialog. The wrappers own nothing:
// the dialog destroys its controls.
class Window {
 public:
  virtual ~Window() = default;

  void Attach(HWND handle) { handle_ = handle; }
  HWND Handle() const { return handle_; }

  void SetWindowText(const std::string& text);
  std::string GetWindowText() const;
  void ShowWindow(bool visible);
  bool IsWindowVisible() const;
  void EnableWindow(bool enabled);

 protected:
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

 private:
  HWND handle_ = nullptr;
};

class Button : public Window {};
class StaticText : public Window {};
class Edit : public Window {};

class ListBox : public Window {
 public:
  // Where the string landed (the list may be sorted), or LB_ERR.
  int AddString(const std::string& text);
};

class ComboBox : public Window {
 public:
  // Where the string landed (the list may be sorted), or CB_ERR.
  int AddString(const std::string& text);
  void SetItemData(int index, uintptr_t data);
  uintptr_t GetItemData(int index) const;
  // CB_ERR (-1) when nothing is selected.
  int GetCurSel() const;
};

class ProgressBar : public Window {
 public:
  void SetRange(uint32_t low, uint32_t high);
  void SetPos(uint32_t position);
};

}  // namespace win
