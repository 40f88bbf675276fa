#include <windows.h>

#include "platform/backend.h"

// The system's own reading: the current folder, or the current drive for
// "\name", with "." and ".." taken out.
bool platform::backend::MakeAbsolute(const std::string& path, std::string* absolute) {
  if (path.empty())
    return false;
  std::string full(MAX_PATH, '\0');
  for (;;) {
    // When the buffer is too small, the length asked for counts the
    // terminating null; otherwise it does not.
    DWORD length =
        ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0)
      return false;
    if (length < full.size()) {
      full.resize(length);
      *absolute = full;
      return true;
    }
    full.resize(length);
  }
}
