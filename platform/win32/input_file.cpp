/*
 * Reads a regular disk file front to back through one Win32 handle, kept as an integer, with kNone
 * meaning that nothing is open. Open first drops whatever was held and stores the handle and size
 * only after the type checks pass, so a failed Open leaves the object closed with size 0. Each
 * Read moves the handle's own file position on.
 */
#include "platform/input_file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/faults.h"
#include "platform/win32/system_path.h"

namespace platform {

InputFile::~InputFile() {
  Close();
}

bool InputFile::Open(const std::string& path, OsError* error) {
  Close();
  if (faults::Inject(faults::Op::kOpenFile)) {
    StoreError(error, MakeOsError("open", path));
    return false;
  }
  // Opening a named pipe's client end does not wait; a pipe, a console or a
  // device is refused by the type of what was opened.
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    StoreError(error, MakeOsError("open", path));
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                       ::GetFileInformationByHandle(handle, &info) != 0 &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (!regular) {
    StoreError(error, MakeTextError("read", path, "it is not a regular file"));
    ::CloseHandle(handle);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. Writers are not shut
  // out, so it holds for the moment of opening only.
  size_ = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

bool InputFile::Read(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (faults::Inject(faults::Op::kRead))
    return false;
  if (handle_ == kNone) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD count = 0;
  // ReadFile counts in a DWORD, so a larger request is cut to 1 GiB and comes back short.
  const DWORD step = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, step, &count, nullptr))
    return false;
  *got = count;
  return true;
}

void InputFile::Close() {
  // The handle is swapped for kNone as it is closed, so a second Close, or the destructor after
  // one, closes nothing twice.
  if (handle_ != kNone)
    ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNone)));
  size_ = 0;
}

}  // namespace platform
