#pragma once

#include "app/options.h"
#include "app/win32/win_app.h"
#include "status/update_outcome.h"

// The updater application: shows the one updater dialog and ends when it
// closes.
class CUpdaterApp : public win::WinApp {
 public:
  CUpdaterApp() = default;
  ~CUpdaterApp() override = default;

  // What the command line asks of the dialog; set before InitInstance.
  void SetCommandLine(const Options& options, bool elevatedCopy);

  // Runs the dialog modally; returns FALSE in every case, so that the
  // program ends once it returns.
  BOOL InitInstance() override;

  // How the run ended: the program's exit code.
  UpdateOutcome Outcome() const { return outcome_; }

 private:
  Options options_;
  bool elevatedCopy_ = false;
  UpdateOutcome outcome_ = UpdateOutcome::kCancelled;
};
