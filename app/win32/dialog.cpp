/*
 * Runs a modal dialog and routes its messages to member functions. DoModal passes the object along
 * as the creation parameter; DialogProc stores it with the window at WM_INITDIALOG and fetches it
 * for later messages. Dispatch finds the matching entry, calls its handler and reports through
 * handled_ whether the system's default handling should follow. The window handle is set only from
 * WM_INITDIALOG to WM_NCDESTROY.
 */
#include "app/win32/dialog.h"

namespace win {

void DDX_Control(DataExchange* exchange, int id, Window& control) {
  control.Attach(::GetDlgItem(exchange->dialog, id));
}

Dialog::Dialog(int templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

Dialog::~Dialog() = default;

INT_PTR Dialog::DoModal() {
  return ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId_), parent_,
                           &Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

void Dialog::UpdateData() {
  DataExchange exchange;
  exchange.dialog = handle_;
  DoDataExchange(&exchange);
}

// The end of the chain: an empty map with a null base, which stops the search in FindEntry.
const MessageMap* Dialog::GetMessageMap() const {
  static const MessageMap map{};
  return &map;
}

void Dialog::DoDataExchange(DataExchange*) {}

BOOL Dialog::OnInitDialog() {
  UpdateData();
  return TRUE;
}

void Dialog::OnOK() {
  EndDialog(IDOK);
}

void Dialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void Dialog::EndDialog(INT_PTR result) {
  ::EndDialog(handle_, result);
}

const MessageMapEntry* Dialog::FindEntry(UINT message, int controlId, UINT notification) const {
  // A derived class's entries come before its base's, so the first match lets it override a base
  // entry for the same message.
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (size_t i = 0; i < map->count; ++i) {
      const MessageMapEntry& entry = map->entries[i];
      if (entry.message != message)
        continue;
      // Only WM_COMMAND compares control and notification. A WM_TIMER entry matches whatever the
      // timer's id, and the handler gets the id to tell them apart.
      if (message == WM_COMMAND &&
          (entry.controlId != controlId || entry.notification != notification)) {
        continue;
      }
      return &entry;
    }
  }
  return nullptr;
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM, bool* handled) {
  int controlId = 0;
  UINT notification = 0;
  if (message == WM_COMMAND) {
    // The low 16 bits hold the control and the high 16 the notification: 0x000003EA is control
    // 1002 with notification 0, BN_CLICKED.
    controlId = LOWORD(wParam);
    notification = HIWORD(wParam);
  }
  const MessageMapEntry* entry = FindEntry(message, controlId, notification);
  if (entry == nullptr) {
    if (message == WM_COMMAND && notification == BN_CLICKED) {
      // Enter and Escape arrive as the OK and cancel commands.
      if (controlId == IDOK) {
        OnOK();
        *handled = true;
        return TRUE;
      }
      if (controlId == IDCANCEL) {
        OnCancel();
        *handled = true;
        return TRUE;
      }
    }
    return FALSE;
  }

  // Set before the handler runs, so that a call to Default() inside it can clear the flag.
  handled_ = true;
  INT_PTR result = TRUE;
  switch (entry->kind) {
    case MessageMapEntry::Kind::kPlain:
      (this->*(entry->plain))();
      break;
    case MessageMapEntry::Kind::kTimer:
      (this->*(entry->timer))(static_cast<UINT_PTR>(wParam));
      break;
    case MessageMapEntry::Kind::kQueryIcon:
      // WM_QUERYDRAGICON is one of the few messages whose answer a dialog procedure returns
      // directly, so the icon handle itself is the result.
      result = reinterpret_cast<INT_PTR>((this->*(entry->queryIcon))());
      break;
  }
  *handled = handled_;
  return handled_ ? result : FALSE;
}

INT_PTR CALLBACK Dialog::DialogProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    // OnInitDialog needs the handle already, as UpdateData looks the controls up through it.
    self->handle_ = handle;
    ::SetWindowLongPtrA(handle, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    return self->OnInitDialog();
  }
  self = reinterpret_cast<Dialog*>(::GetWindowLongPtrA(handle, DWLP_USER));
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, while no object is stored yet.
  if (self == nullptr)
    return FALSE;
  bool handled = false;
  INT_PTR result = self->Dispatch(message, wParam, lParam, &handled);
  // The window's last message. The link is cut after Dispatch, so a handler for it can still use
  // the handle.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(handle, DWLP_USER, 0);
    self->handle_ = nullptr;
  }
  return handled ? result : FALSE;
}

}  // namespace win
