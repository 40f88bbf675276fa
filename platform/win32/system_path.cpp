#include "platform/win32/system_path.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// Folders made by CreateDirectoryW must leave room for an 8.3 name below
// them, so the plain form serves only paths shorter than this.
constexpr size_t kShortestLongPath = 248;

bool HasPrefix(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(path.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0)
      return std::wstring();
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

}  // namespace

std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.size() < kShortestLongPath || HasPrefix(wide, L"\\\\?\\") ||
      HasPrefix(wide, L"\\\\.\\")) {
    return wide;
  }
  const std::wstring full = FullPath(wide);
  if (full.empty())
    return wide;
  if (HasPrefix(full, L"\\\\"))
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace platform
