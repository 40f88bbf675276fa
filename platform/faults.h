#pragma once

#include <functional>
#include <initializer_list>

namespace platform::faults {

// Operations of the platform layer that tests can make fail.
enum class Op {
  kCreateFolder,
  kRemoveFolder,
  kRemoveFile,
  kCopyFile,
  kMoveFile,    // a rename, also in a ConfinedFolder
  kListFolder,  // DirectorySearch::Start
  kOpenFile,    // FileStream::Open, AppendFile::Open
  kWrite,       // FileStream::Write, AppendFile::Append
  kRead,        // FileStream::Read
  kLookUp,      // LookUpEntry
  kFlush,       // making written data or renames durable
  kFileMode,    // FolderHandle::FileMode and SetFileMode
  kCount,
};

// From the `n`th call of `op` counted from now (1 = the next one) on, that
// call fails with `osError`; `repeat` false fails only that one call, true
// every later call as well (a full disk).
void FailAt(Op op, int n, int osError, bool repeat = false);

// At the `n`th call of `op` counted from now (1 = the next one), runs `call`
// before that call does anything, once: the moment a race test lets another
// process act, with the updater stopped just where it reaches a place.
void PauseAt(Op op, int n, std::function<void()> call);

// Removes every planned fault and pause, and ends the watch.
void Reset();

// Counts every call of the operations in `ops` from now on, all kinds in one
// count. With `endAt` above 0 the process ends at once, as a kill would end
// it, when the count reaches `endAt`: before that call does anything, with
// no clean-up of any kind. This is how tests interrupt an update at each of
// its calls in turn.
void Watch(std::initializer_list<Op> ops, int endAt = 0);

// With a watch running: the `n`th watched call fails with `osError`, and
// with `repeat` every watched call after it as well, whatever its kind (a
// disk that fills up fails every write and every new folder from then on).
void FailWatched(int n, int osError, bool repeat);

// The number of watched calls so far.
int WatchedCalls();

// Used by the backends: counts a call of `op` and says whether it must fail.
// On true the error number is already set for LastOsError().
bool Inject(Op op);

}  // namespace platform::faults
