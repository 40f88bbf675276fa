#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

int platform::LastOsError() {
  return errno;
}

void platform::SetLastOsError(int code) {
  errno = code;
}

std::string platform::OsErrorText(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error");
}
