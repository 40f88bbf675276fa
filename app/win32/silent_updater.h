#pragma once

#include "app/options.h"
#include "status/update_outcome.h"

namespace win {

// The update without any window or message box (/S): the wizard runs
// headless with the command line answering its questions, everything it
// would show goes to the log (--log, or a new one in %TEMP%), and a line on
// the console, where there is one, says how it ended and where the log is.
// `elevatedCopy`: this process is the elevated copy of a first one, and
// starts no other.
UpdateOutcome RunSilentUpdater(const Options& options, bool elevatedCopy);

}  // namespace win
