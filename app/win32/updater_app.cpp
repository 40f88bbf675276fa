#include "app/win32/updater_app.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "app/run_log.h"
#include "app/update_log.h"
#include "app/win32/console_output.h"
#include "app/win32/updater_dlg.h"
#include "platform/win32/wide_text.h"

namespace {

// Common controls are loaded here, after the DLL search has been limited to
// the system folder, rather than imported: an imported comctl32 would be
// resolved before the program's first line runs. The manifest makes the
// load pick version 6.
void InitCommonControlsSafely() {
  HMODULE library = ::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr)
    library = ::LoadLibraryW(L"comctl32.dll");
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

CUpdaterApp::CUpdaterApp(const Options& options, bool elevatedCopy)
    : options_(options), elevatedCopy_(elevatedCopy) {}

UpdateOutcome CUpdaterApp::InitInstance() {
  InitCommonControlsSafely();
  // The folder picker's newer dialog style needs COM on this thread.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // A log that cannot be written is said once: in a box when the user may
  // be asked, else on the console if there is one.
  const bool askNothing = options_.yes;
  UpdateLog log([askNothing](const std::string& problem) {
    if (askNothing)
      win::WriteToConsole(problem + "\n");
    else
      ::MessageBoxW(nullptr, platform::Widen(problem).c_str(), L"Quillmar Updater",
                    MB_OK | MB_ICONWARNING);
  });
  // Without /LOG the log goes to the temporary folder, so that the dialog
  // can say where the whole account of a failure is.
  OpenRunLog(log, options_, "QuillmarUpdater", /*alwaysKeep=*/true);
  if (elevatedCopy_)
    log.Note("This is the elevated copy; it starts no other");

  auto dialog = std::make_unique<CUpdaterDlg>(options_, elevatedCopy_, log);
  dialog->DoModal();
  const UpdateOutcome outcome = dialog->Outcome();
  LogRunEnd(log, dialog->GetWizard(), outcome);
  // A dry run's plan goes to the console too, where there is one.
  std::string plan;
  for (const std::string& line : DryRunLines(dialog->GetWizard()))
    plan += line + "\n";
  if (!plan.empty())
    win::WriteToConsole(plan);
  // The dialog, whose folder picker used COM, goes while COM is still up.
  dialog.reset();
  if (SUCCEEDED(com))
    ::CoUninitialize();
  return outcome;
}
