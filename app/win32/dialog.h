#pragma once

#include <windows.h>

#include <cstddef>

#include "app/win32/controls.h"

namespace win {

class Dialog;

// A data exchange binds the control members to the dialog's controls when
// the dialog starts. The updater's dialog keeps no values in members, so
// nothing is ever read back.
struct DataExchange {
  HWND dialog = nullptr;
};

// Binds `control` to the dialog's control with `id`; a missing control
// leaves the wrapper unbound (null handle).
void DDX_Control(DataExchange* exchange, int id, Window& control);

// One entry of a dialog's message map: which message (for WM_COMMAND also
// which control and notification) goes to which member handler.
struct MessageMapEntry {
  enum class Kind { kPlain, kTimer, kQueryIcon };

  UINT message = 0;
  int controlId = 0;
  UINT notification = 0;
  Kind kind = Kind::kPlain;
  void (Dialog::*plain)() = nullptr;
  void (Dialog::*timer)(UINT_PTR) = nullptr;
  HICON (Dialog::*queryIcon)() = nullptr;
};

// A message map is a table of entries, searched in order, then the base
// class's map.
struct MessageMap {
  const MessageMap* base = nullptr;
  const MessageMapEntry* entries = nullptr;
  size_t count = 0;
};

// Entry makers, so that a derived dialog lists its own members:
//   OnMessage(WM_PAINT, &MyDialog::OnPaint)
//   OnCommand(1002, BN_CLICKED, &MyDialog::OnNext)
template <typename T>
MessageMapEntry OnMessage(UINT message, void (T::*handler)()) {
  MessageMapEntry entry;
  entry.message = message;
  entry.plain = static_cast<void (Dialog::*)()>(handler);
  return entry;
}

template <typename T>
MessageMapEntry OnTimerMessage(void (T::*handler)(UINT_PTR)) {
  MessageMapEntry entry;
  entry.message = WM_TIMER;
  entry.kind = MessageMapEntry::Kind::kTimer;
  entry.timer = static_cast<void (Dialog::*)(UINT_PTR)>(handler);
  return entry;
}

template <typename T>
MessageMapEntry OnQueryDragIconMessage(HICON (T::*handler)()) {
  MessageMapEntry entry;
  entry.message = WM_QUERYDRAGICON;
  entry.kind = MessageMapEntry::Kind::kQueryIcon;
  entry.queryIcon = static_cast<HICON (Dialog::*)()>(handler);
  return entry;
}

template <typename T>
MessageMapEntry OnCommand(int controlId, UINT notification, void (T::*handler)()) {
  MessageMapEntry entry;
  entry.message = WM_COMMAND;
  entry.controlId = controlId;
  entry.notification = notification;
  entry.plain = static_cast<void (Dialog::*)()>(handler);
  return entry;
}

// A modal dialog on a template of the executable's resources. The dialog
// procedure looks every message up in the message map of the most derived
// class; what no entry takes goes to the system's default dialog handling,
// and OK and Cancel commands that no entry takes reach OnOK and OnCancel.
class Dialog {
 public:
  Dialog(int templateId, HWND parent);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog until EndDialog; returns what was given to it, or -1 if
  // the dialog could not be created.
  INT_PTR DoModal();

  HWND Handle() const { return handle_; }

  // Runs DoDataExchange, binding the controls.
  void UpdateData();

 protected:
  virtual const MessageMap* GetMessageMap() const;
  virtual void DoDataExchange(DataExchange* exchange);
  // Binds the controls. Return TRUE to let the system give the focus to the
  // first control that takes it.
  virtual BOOL OnInitDialog();
  // The OK command: ends the dialog with IDOK.
  virtual void OnOK();
  // The cancel command: ends the dialog with IDCANCEL.
  virtual void OnCancel();

  void EndDialog(INT_PTR result);
  // Called from a handler: let the system's default dialog handling have the
  // message as well (for example painting while not minimised).
  void Default() { handled_ = false; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
  const MessageMapEntry* FindEntry(UINT message, int controlId, UINT notification) const;

  int templateId_;
  HWND parent_;
  HWND handle_ = nullptr;
  bool handled_ = false;
};

}  // namespace win
