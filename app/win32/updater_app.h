#pragma once

#include "app/options.h"
#include "status/update_outcome.h"

// The updater application: shows the one updater dialog, with the run's
// log around it, and ends when the dialog closes. WinMain makes it once the
// command line has asked for the dialog.
class CUpdaterApp {
 public:
  // `elevatedCopy`: this process is the elevated copy of a first one and
  // starts no other.
  CUpdaterApp(const Options& options, bool elevatedCopy);

  // Runs the dialog to its end; returns how the run ended, the program's
  // exit code.
  UpdateOutcome InitInstance();

 private:
  const Options& options_;
  bool elevatedCopy_;
};
