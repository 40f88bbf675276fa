#include <windows.h>

// shellapi.h needs the types of windows.h, so it comes in a block of its own.
#include <shellapi.h>

#include "platform/backend.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"

namespace platform::backend {

bool OpenInSystemShell(const std::string& file, const std::string& workingFolder, bool showWindow) {
  // An absolute path, so that the file is the one the caller meant whatever
  // the working folder is.
  std::string full;
  if (!MakeAbsolute(file, &full))
    return false;
  if (::GetFileAttributesW(SystemPath(full).c_str()) == INVALID_FILE_ATTRIBUTES)
    return false;
  if (!workingFolder.empty()) {
    DWORD attributes = ::GetFileAttributesW(SystemPath(workingFolder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ::SetLastError(ERROR_DIRECTORY);
      return false;
    }
  }
  // Quoted, so that a path with spaces cannot start another program that
  // happens to match its first word.
  const std::wstring quoted = L"\"" + Widen(full) + L"\"";
  const std::wstring folder = Widen(workingFolder);
  HINSTANCE result = ::ShellExecuteW(nullptr, L"open", quoted.c_str(), nullptr,
                                     workingFolder.empty() ? nullptr : folder.c_str(),
                                     showWindow ? SW_SHOW : SW_HIDE);
  if (reinterpret_cast<INT_PTR>(result) > 32)
    return true;
  // ShellExecuteW reports its own small numbers; keep the system's reason
  // where it left one.
  if (::GetLastError() == ERROR_SUCCESS)
    ::SetLastError(static_cast<DWORD>(reinterpret_cast<INT_PTR>(result)));
  return false;
}

}  // namespace platform::backend
