#pragma once

#include <string>
#include <vector>

#include "platform/os_error.h"

namespace platform {

// What a finished child process left behind.
struct ProcessResult {
  // The exit status, or -1 if the process did not end by exiting.
  int exitStatus = -1;
  // Its standard output and standard error together, in the order written.
  std::string output;
};

// Runs a program and waits for it. `arguments[0]` names the program; without
// a folder in it, it is looked up on the PATH. The arguments reach the
// program as they are, with no shell in between, so that nothing in them is
// taken for a command. Standard input is empty. False if the program could
// not be started, with the reason in `error`; `missing` (if given) then says
// whether it was not found at all.
bool RunProcess(const std::vector<std::string>& arguments, ProcessResult* result, OsError* error,
                bool* missing = nullptr);

// The command line that hands `arguments` to a Windows program whose start-up
// code splits it by the C runtime's rules: each argument in double quotes
// where it needs them, with its quotes and the backslashes before them
// escaped.
std::string WindowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace platform
