#include "app/win32/console_output.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace win {
namespace {

// A console shows UTF-16 written with WriteConsoleW, whatever its code
// page; a file or a pipe takes the UTF-8 bytes, as the log holds them.
bool WriteAll(HANDLE handle, const std::string& text) {
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring wide = platform::Widen(text);
    const wchar_t* at = wide.data();
    size_t remaining = wide.size();
    while (remaining > 0) {
      DWORD written = 0;
      if (!::WriteConsoleW(handle, at, static_cast<DWORD>(remaining), &written, nullptr) ||
          written == 0) {
        return false;
      }
      at += written;
      remaining -= written;
    }
    return true;
  }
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
    return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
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
