#include <windows.h>

#include "platform/faults.h"
#include "platform/flush_entry.h"
#include "platform/win32/system_path.h"

namespace platform {

bool FlushEntry(const std::string& path) {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  // A folder is flushed through a handle with write access, which backup
  // semantics let a folder be opened with.
  HANDLE handle =
      ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool flushed = ::FlushFileBuffers(handle) != 0;
  DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(error);
  return flushed;
}

}  // namespace platform
