#pragma once

namespace platform {

// What an OS error number means for whoever must act on it, where the two
// systems give different numbers for one cause.
enum class ErrorKind {
  kOther,
  // The volume is full, or the user's quota spent.
  kNoRoom,
  // The file system, or the medium, takes no writes at all.
  kReadOnlyVolume,
  // The system refuses the change: no right to it, or an entry that may not
  // be changed (Linux: an immutable or append-only folder).
  kNotPermitted,
  // A path or a name is longer than the system takes.
  kNameTooLong,
};

ErrorKind KindOfError(int code);

// The system's error number for a path longer than it takes.
int NameTooLongError();

}  // namespace platform
