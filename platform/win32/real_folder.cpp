#include <windows.h>

#include <vector>

#include "platform/ascii_case.h"
#include "platform/path.h"
#include "platform/real_folder.h"

namespace platform {
namespace {

// GetFinalPathNameByHandle gives "\\?\C:\Q" or "\\?\UNC\server\share\Q";
// the narrow file functions take the ordinary forms.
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
  HANDLE handle =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  std::vector<char> buffer(32768);
  bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  DWORD length = 0;
  if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::SetLastError(ERROR_DIRECTORY);
    ok = false;
  }
  if (ok) {
    length = ::GetFinalPathNameByHandleA(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ok = length != 0 && length < buffer.size();
  }
  DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) {
    ::SetLastError(error);
    return false;
  }
  *resolved = WithoutLongPrefix(std::string(buffer.data(), length));
  return true;
}

bool IsFileSystemRoot(const std::string& resolved, bool* root) {
  std::vector<char> volume(32768);
  if (!::GetVolumePathNameA(resolved.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
    return false;
  *root = EqualsIgnoringCase(NormalFolder(volume.data()), NormalFolder(resolved));
  return true;
}

}  // namespace platform
