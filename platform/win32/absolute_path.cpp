#include <windows.h>

#include "platform/backend.h"
#include "platform/win32/wide_text.h"

// The system's own reading: the current folder, or the current drive for
// "\name", with "." and ".." taken out.
bool platform::backend::MakeAbsolute(const std::string& path, std::string* absolute) {
  if (path.empty())
    return false;
  const std::wstring wide = Widen(path);
  std::wstring full(wide.size() + MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small, the length asked for counts the
    // terminating null; otherwise it does not.
    DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0)
      return false;
    if (length < full.size()) {
      full.resize(length);
      *absolute = Narrow(full);
      return true;
    }
    full.resize(length);
  }
}
