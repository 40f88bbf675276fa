#pragma once

namespace platform {

// True when the standard error stream goes to a terminal (a console window on
// Windows) rather than to a file or a pipe.
bool StandardErrorIsTerminal();

}  // namespace platform
