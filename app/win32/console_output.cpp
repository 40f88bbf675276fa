#include "app/win32/console_output.h"

#include <windows.h>

namespace win {
namespace {

bool WriteAll(HANDLE handle, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(left), &written, nullptr) || written == 0)
      return false;
    data += written;
    left -= written;
  }
  return true;
}

// A handle that leads somewhere: a GUI program started without redirection
// has none, or one whose type the system does not know.
bool IsUsable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The parent's console, opened once; INVALID_HANDLE_VALUE if there is none.
HANDLE ParentConsole() {
  static HANDLE console = [] {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
      return INVALID_HANDLE_VALUE;
    return ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }();
  return console;
}

}  // namespace

bool WriteToConsole(const std::string& text) {
  // Windows' consoles and tools expect CR LF.
  std::string lines;
  for (char c : text) {
    if (c == '\n' && (lines.empty() || lines.back() != '\r'))
      lines += '\r';
    lines += c;
  }
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsUsable(output))
    return WriteAll(output, lines);
  HANDLE console = ParentConsole();
  return console != INVALID_HANDLE_VALUE && WriteAll(console, lines);
}

}  // namespace win
