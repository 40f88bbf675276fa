#include <windows.h>

#include <vector>

#include "platform/ascii_case.h"
#include "platform/path.h"
#include "platform/real_folder.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// GetFinalPathNameByHandle gives "\\?\C:\Q" or "\\?\UNC\server\share\Q";
// the updater keeps the ordinary forms, which it shows, and turns a long one
// back into the "\\?\" form only where it calls the system (SystemPath).
std::string WithoutLongPrefix(const std::string& path) {
  const std::string unc = "\\\\?\\UNC\\";
  const std::string local = "\\\\?\\";
  if (path.compare(0, unc.size(), unc) == 0)
    return "\\\\" + path.substr(unc.size());
  if (path.compare(0, local.size(), local) == 0)
    return path.substr(local.size());
  return path;
}

}  // namespace

bool ResolveRealFolder(const std::string& path, std::string* resolved) {
  if (path.empty()) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Backup semantics open folders; no access right is asked for, so that
  // nothing the user may not do is needed just to name the folder.
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  std::vector<wchar_t> buffer(32768);
  bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  DWORD length = 0;
  if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::SetLastError(ERROR_DIRECTORY);
    ok = false;
  }
  if (ok) {
    length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ok = length != 0 && length < buffer.size();
  }
  DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) {
    ::SetLastError(error);
    return false;
  }
  *resolved = WithoutLongPrefix(Narrow(std::wstring_view(buffer.data(), length)));
  return true;
}

bool IsFileSystemRoot(const std::string& resolved, bool* root) {
  std::vector<wchar_t> volume(32768);
  if (!::GetVolumePathNameW(SystemPath(resolved).c_str(), volume.data(),
                            static_cast<DWORD>(volume.size()))) {
    return false;
  }
  *root = EqualsIgnoringCase(NormalFolder(WithoutLongPrefix(Narrow(volume.data()))),
                             NormalFolder(resolved));
  return true;
}

}  // namespace platform
