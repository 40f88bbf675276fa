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

// A failure as every layer keeps it: what was attempted, on which path, and
// why. The reason is the OS error number `code`, or, where there is none, the
// text `detail`: a library's message (zlib's "incorrect data check") or why
// something was refused ("the name holds ':'"). Failures are turned into text
// only where they are shown, by Describe().
struct OsError {
  std::string operation;
  std::string path;
  int code = 0;
  std::string detail;

  // "write 'C:\Q\TempUpdate\a.dll': There is not enough space on the disk. (112)",
  // "decompress 'C:\Q\TempUpdate\FileStructure.bin': incorrect data check"
  std::string Describe() const;
};

// Builds an OsError from LastOsError().
OsError MakeOsError(const std::string& operation, const std::string& path);

// Builds an OsError from a given error number, such as a stream's own.
OsError MakeOsError(const std::string& operation, const std::string& path, int code);

// Builds an OsError that carries a text instead of an error number.
OsError MakeTextError(const std::string& operation, const std::string& path,
                      const std::string& detail);

// Builds an OsError that points at a place rather than at an operation: a
// line of a file the user wrote ("settings.toml:4:7") or a part of a package
// ("payload"). It reads as compilers put it: "settings.toml:4:7: expected a
// value".
OsError MakeFaultAt(const std::string& place, const std::string& detail);

// Hands a failure to a caller that may not want it (`slot` may be null).
inline void StoreError(OsError* slot, OsError failure) {
  if (slot != nullptr)
    *slot = std::move(failure);
}

}  // namespace platform
