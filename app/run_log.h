#pragma once

#include <string>

#include "app/options.h"
#include "app/update_log.h"
#include "app/wizard.h"
#include "status/update_outcome.h"

// The log of a run as both updaters keep it: where it goes, its first lines
// and its last.

// Opens the log the options ask for: --log FILE, or for a silent run (or
// with `alwaysKeep`, for a front end that points the user to its log after a
// failure) without it a new log in the temporary folder named for `stem` and
// the time. Then tells the program, its version and process, and the
// command line.
void OpenRunLog(UpdateLog& log, const Options& options, const std::string& stem,
                bool alwaysKeep = false);

// The last lines: what the user was shown at the end, and the outcome with
// its exit code.
void LogRunEnd(UpdateLog& log, const Wizard& wizard, UpdateOutcome outcome);

// How a run ended in one line, for a console after a silent run:
// "Quillmar 5.2 update: updated (exit code 0). Log: /tmp/quillmar-updater-....log"
std::string RunSummary(const Wizard& wizard, UpdateOutcome outcome, const UpdateLog& log);

// What a dry run's plan would do, a line per change ("Would replace ...");
// none for any other run.
std::vector<std::string> DryRunLines(const Wizard& wizard);
