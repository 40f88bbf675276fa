#include <windows.h>

#include "platform/os_error.h"
#include "platform/win32/link_refusal.h"
#include "platform/win32/wide_text.h"

int platform::LastOsError() {
  return static_cast<int>(::GetLastError());
}

void platform::SetLastOsError(int code) {
  ::SetLastError(static_cast<DWORD>(code));
}

std::string platform::OsErrorText(int code) {
  // The system's own words for this one are about creating a file, and
  // some systems have none: the updater gives it when it refuses to open a
  // name that is a link or junction.
  if (static_cast<DWORD>(code) == kStoppedOnLink)
    return "the name is a link or junction (a reparse point), which is not followed";
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length != 0 && buffer != nullptr ? Narrow(std::wstring_view(buffer, length))
                                                      : std::string("error");
  if (buffer != nullptr)
    ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}
