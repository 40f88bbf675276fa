#include "app/win32/updater_app.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <iterator>
#include <memory>

#include "app/win32/updater_dlg.h"

namespace {

// The standard help command id of dialog applications.
constexpr int kHelpCommand = 0xE146;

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

const win::AppCommandMap* CUpdaterApp::GetMessageMap() const {
  static const win::AppCommandEntry entries[] = {
      win::OnAppCommand(kHelpCommand, &CUpdaterApp::OnHelp),
  };
  static const win::AppCommandMap map{win::WinApp::GetMessageMap(), entries, std::size(entries)};
  return &map;
}

BOOL CUpdaterApp::InitInstance() {
  InitCommonControlsSafely();
  win::WinApp::InitInstance();
  SetRegistryKey("Local AppWizard-Generated Applications");
  // The folder picker's newer dialog style needs COM on this thread.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  auto dialog = std::make_unique<CUpdaterDlg>(nullptr);
  mainWindow = dialog.get();
  dialog->DoModal();
  mainWindow = nullptr;
  dialog.reset();
  if (SUCCEEDED(com))
    ::CoUninitialize();
  return FALSE;
}
