/*
 * Asks the C runtime whether descriptor 2, standard error, is a character device.
 */
#include "platform/terminal.h"

#include <io.h>

bool platform::StandardErrorIsTerminal() {
  return ::_isatty(2) != 0;
}
