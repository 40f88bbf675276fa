#pragma once

#include <cstdint>
#include <string>

#include "platform/os_error.h"
#include "status/update_phase.h"

// What happened to one file of the installation.
enum class FileChange { kAdded, kReplaced, kRemoved };

// What an update does, told as it happens, for the log that administrators
// and support read. The wizard tells what it found and chose, the update
// worker its phases, every file it changes and every failure. Calls come
// from the wizard's thread and from the worker's thread, so an
// implementation must take them from both.
//
// Every call has an empty default, and None() is an instance that keeps
// nothing: a run without a log tells None().
class UpdateEvents {
 public:
  virtual ~UpdateEvents() = default;

  // A line worth keeping: what was found, chosen or shown to the user.
  virtual void Note(const std::string& /*text*/) {}
  // The worker begins `phase`; the phase before it, if any, has ended.
  virtual void PhaseStarted(UpdatePhase /*phase*/) {}
  // A file of the installation was added, replaced or removed; `bytes` is
  // the size of the new file (of the removed one for kRemoved).
  virtual void FileChanged(FileChange /*change*/, const std::string& /*path*/, uint64_t /*bytes*/) {
  }
  // Something failed; the update may go on or stop.
  virtual void Failure(const platform::OsError& /*failure*/) {}

  static UpdateEvents& None() {
    static UpdateEvents none;
    return none;
  }
};
