#pragma once

#include "app/options.h"
#include "app/terminal/console.h"
#include "app/wizard_services.h"
#include "status/update_outcome.h"

// Runs the wizard on the terminal until the update has finished or the run
// ends without one, keeps the log the options ask for, and says how the run
// ended; its exit code is the process's exit status.
UpdateOutcome RunTerminalUpdater(const Options& options, Console& console,
                                 const WizardServices& services);
