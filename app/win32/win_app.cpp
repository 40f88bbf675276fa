/*
 * Constructing a WinApp registers it as what AppInstance returns.
 */
#include "app/win32/win_app.h"

namespace win {
namespace {

WinApp* theInstance = nullptr;

}  // namespace

WinApp::WinApp() {
  theInstance = this;
}

WinApp::~WinApp() {
  // A later object's registration survives an earlier one's destruction.
  if (theInstance == this)
    theInstance = nullptr;
}

BOOL WinApp::InitInstance() {
  return TRUE;
}

WinApp* AppInstance() {
  return theInstance;
}

}  // namespace win
