#pragma once

#include "app/terminal/console.h"
#include "app/options.h"
#include "app/wizard_services.h"

// Exit statuses of the Linux updater.
inline constexpr int kExitUpdated = 0;
inline constexpr int kExitUpdateFailed = 1;
inline constexpr int kExitNothingUpdated = 2;

// Runs the wizard on the terminal until the update has finished or the run
// ends without one, and returns the exit status.
int RunTerminalUpdater(const Options& options, Console& console, const WizardServices& services);
