#include "app/win32/win_app.h"

namespace win {
namespace {

WinApp* theInstance = nullptr;

}  // namespace

WinApp::WinApp() {
  theInstance = this;
}

WinApp::~WinApp() {
  if (theInstance == this)
    theInstance = nullptr;
}

BOOL WinApp::InitInstance() {
  return TRUE;
}

const AppCommandMap* WinApp::GetMessageMap() const {
  static const AppCommandMap map{};
  return &map;
}

bool WinApp::OnCmdMsg(int commandId, UINT notification) {
  if (notification != 0)
    return false;
  for (const AppCommandMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (size_t i = 0; i < map->count; ++i) {
      if (map->entries[i].commandId == commandId) {
        (this->*(map->entries[i].handler))();
        return true;
      }
    }
  }
  return false;
}

WinApp* AppInstance() {
  return theInstance;
}

}  // namespace win
