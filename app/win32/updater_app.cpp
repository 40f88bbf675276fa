#include "app/win32/updater_app.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "app/win32/updater_dlg.h"

namespace {

// Common controls are loaded here, after the DLL search has been limited to
// the system folder, rather than imported: an imported comctl32 would be
// resolved before the program's first line runs. The manifest makes the
// load pick version 6.
void InitCommonControlsSafely() {
  HMODULE library = ::LoadLibraryExA("comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr)
    library = ::LoadLibraryA("comctl32.dll");
  if (library == nullptr)
    return;
  using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<InitCommonControlsExFn>(
      reinterpret_cast<void*>(::GetProcAddress(library, "InitCommonControlsEx")));
  if (init == nullptr)
    return;
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS;
  init(&controls);
}

}  // namespace

// The one application object, constructed before WinMain runs.
CUpdaterApp theApp;

BOOL CUpdaterApp::InitInstance() {
  InitCommonControlsSafely();
  win::WinApp::InitInstance();
  // The folder picker's newer dialog style needs COM on this thread.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  auto dialog = std::make_unique<CUpdaterDlg>(nullptr);
  dialog->DoModal();
  // The dialog, whose folder picker used COM, goes while COM is still up.
  dialog.reset();
  if (SUCCEEDED(com))
    ::CoUninitialize();
  return FALSE;
}
