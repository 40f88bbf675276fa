#pragma once

#include <windows.h>

namespace win {

// The application object. Exactly one exists, constructed before WinMain
// runs; WinMain calls its InitInstance and the program ends when that
// returns.
class WinApp {
 public:
  WinApp();
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // Runs the application. The base has nothing to prepare.
  virtual BOOL InitInstance();
};

// The one application object, or nullptr before it is constructed.
WinApp* AppInstance();

}  // namespace win
