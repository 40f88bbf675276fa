/*
 * Wraps window calls and messages for controls whose handles belong to the dialog. Strings are
 * widened to UTF-16 on the way in and narrowed on the way out. Nothing is cached: each getter asks
 * the control itself, and Send returns only when the control has answered.
 */
#include "app/win32/controls.h"

#include <commctrl.h>

#include <vector>

#include "platform/win32/wide_text.h"

namespace win {

LRESULT Control::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(handle_, message, wParam, lParam);
}

void Control::SetText(const std::string& text) const {
  ::SetWindowTextW(handle_, platform::Widen(text).c_str());
}

std::string Control::Text() const {
  int length = ::GetWindowTextLengthW(handle_);
  if (length <= 0)
    return std::string();
  // The length leaves out the terminating null that GetWindowTextW also writes: "abc" has length 3
  // and needs 4 elements. The count copied, not this length, decides the result, since the
  // reported length may exceed the real one.
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  int copied = ::GetWindowTextW(handle_, buffer.data(), static_cast<int>(buffer.size()));
  return platform::Narrow(
      std::wstring_view(buffer.data(), copied > 0 ? static_cast<size_t>(copied) : 0));
}

void Control::Show(bool visible) const {
  ::ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
}

bool Control::IsShown() const {
  return ::IsWindowVisible(handle_) != FALSE;
}

void Control::Enable(bool enabled) const {
  ::EnableWindow(handle_, enabled ? TRUE : FALSE);
}

int ListBox::AddString(const std::string& text) const {
  // The named string keeps the buffer alive until the control has handled the message.
  const std::wstring wide = platform::Widen(text);
  return static_cast<int>(Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

void ComboBox::Clear() const {
  Send(CB_RESETCONTENT);
}

int ComboBox::AddString(const std::string& text) const {
  const std::wstring wide = platform::Widen(text);
  return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

void ComboBox::SetItemData(int index, uintptr_t data) const {
  Send(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
}

uintptr_t ComboBox::ItemData(int index) const {
  // For an index out of range the answer is CB_ERR, which becomes the largest uintptr_t, not 0.
  return static_cast<uintptr_t>(Send(CB_GETITEMDATA, static_cast<WPARAM>(index)));
}

int ComboBox::Selection() const {
  return static_cast<int>(Send(CB_GETCURSEL));
}

void ProgressBar::SetRange(uint32_t low, uint32_t high) const {
  // PBM_SETRANGE32 rather than the 16-bit PBM_SETRANGE: the bars' upper ends
  // fit either way, and the 32-bit form leaves no room for truncation.
  Send(PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void ProgressBar::SetPosition(uint32_t position) const {
  Send(PBM_SETPOS, static_cast<WPARAM>(position));
}

}  // namespace win
