/*
 * Tells through isatty whether standard error goes to a terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

bool platform::StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) != 0;
}
