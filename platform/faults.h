#pragma once

namespace platform::faults {

// Operations of the platform layer that tests can make fail.
enum class Op {
  kCreateFolder,
  kRemoveFolder,
  kRemoveFile,
  kCopyFile,
  kMoveFile,
  kListFolder,  // DirectorySearch::Start
  kOpenFile,    // FileStream::Open
  kWrite,       // FileStream::Write
  kRead,        // FileStream::Read
  kLookUp,      // LookUpEntry
  kCount,
};

// From the `n`th call of `op` counted from now (1 = the next one) on, that
// call fails with `osError`; `repeat` false fails only that one call, true
// every later call as well (a full disk).
void FailAt(Op op, int n, int osError, bool repeat = false);

// Removes every planned fault.
void Reset();

// Used by the backends: counts a call of `op` and says whether it must fail.
// On true the error number is already set for LastOsError().
bool Inject(Op op);

}  // namespace platform::faults
