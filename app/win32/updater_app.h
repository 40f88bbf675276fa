#pragma once

#include "app/win32/win_app.h"

// The updater application: shows the one updater dialog and ends when it
// closes.
class CUpdaterApp : public win::WinApp {
 public:
  CUpdaterApp() = default;
  ~CUpdaterApp() override = default;

  // Runs the dialog modally; returns FALSE in every case, so that the
  // program ends once it returns.
  BOOL InitInstance() override;
};
