#pragma once

#include <string>
#include <utility>

namespace platform {

// The operating system's error number of the calling thread's last failed
// platform call: errno on Linux, GetLastError() on Windows. Every function of
// the platform layer that reports failure leaves its reason here, injected
// faults included.
int LastOsError();
void SetLastOsError(int code);

// The system's own wording for an error number.
std::string OsErrorText(int code);

// A failure as the layers above keep it: what was attempted, on which path,
// and why. `detail` holds a library's message where there is no OS error
// (for example zlib's "incorrect data check").
struct OsError {
  std::string operation;
  std::string path;
  int code = 0;
  std::string detail;

  // "write 'C:\Q\TempUpdate\a.dll': There is not enough space on the disk. (112)"
  std::string Describe() const;
};

// Builds an OsError from LastOsError().
OsError MakeOsError(const std::string& operation, const std::string& path);

// Builds an OsError from a given error number, such as a stream's own.
OsError MakeOsError(const std::string& operation, const std::string& path, int code);

// Hands a failure to a caller that may not want it (`slot` may be null).
inline void StoreError(OsError* slot, OsError failure) {
  if (slot != nullptr)
    *slot = std::move(failure);
}

}  // namespace platform
