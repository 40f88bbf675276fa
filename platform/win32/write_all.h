#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace platform {

// A file handle as the portable classes keep it.
inline HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Writes all `size` bytes to `file`, in pieces that fit WriteFile's 32-bit
// count. A write that takes nothing would loop for ever; it fails as a
// write fault instead. False leaves the system's error in GetLastError().
inline bool WriteAll(HANDLE file, const void* data, size_t size) {
  constexpr size_t kLargestWrite = size_t{1} << 30;
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    DWORD step = static_cast<DWORD>(std::min(size, kLargestWrite));
    DWORD written = 0;
    if (!::WriteFile(file, at, step, &written, nullptr))
      return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    at += written;
    size -= written;
  }
  return true;
}

}  // namespace platform
