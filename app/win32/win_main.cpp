#include <windows.h>

#include "app/win32/dll_safety.h"
#include "app/win32/win_app.h"

// The program's entry point: the application object already exists (it is a
// process-wide object), so all that is left is to run it.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // First of all, before any DLL is loaded on demand.
  win::RestrictDllSearchToSystem();

  win::WinApp* app = win::AppInstance();
  if (app == nullptr)
    return 1;
  app->InitInstance();
  // InitInstance returns FALSE once its dialog has ended: the program ends
  // either way.
  return 0;
}
