#pragma once

#include <cstdint>
#include <string>

#include "platform/os_error.h"
#include "status/update_cause.h"
#include "status/update_phase.h"

struct UpdateStatus;

// What happens to one file of the installation.
enum class FileChange { kAdded, kReplaced, kRemoved };

// One change an update's plan makes, for people to read: what a dry run
// lists.
struct PlannedChange {
  FileChange change = FileChange::kAdded;
  std::string path;
  // The size of the new file, or of the file that goes; 0 for the others.
  uint64_t bytes = 0;
  // What goes: a file, a folder with everything in it, or a link (only the
  // link itself).
  enum class Kind { kFile, kFolder, kLink };
  Kind kind = Kind::kFile;
};

// "add C:\Q\a.dll (1234 bytes)", "remove C:\Q\Docs (a folder, with
// everything in it)".
std::string DescribePlannedChange(const PlannedChange& planned);

// "The removal item '*' removes the whole installation: everything in
// /opt/q goes, and the update's files are all that is left."
std::string DescribeWholeRemoval(const std::string& item, const std::string& installPath);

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
  // An update that an earlier run left interrupted was settled: undone, or
  // its clean-up completed.
  virtual void Recovered(EarlierUpdate /*what*/) {}
  // A change failed, or a stop was asked for, and every change the update
  // had made was undone: the installation is as it was.
  virtual void ChangesUndone() {}
  // A dry run's plan, proven: what the update would do. Nothing changes.
  virtual void Planned(const PlannedChange& /*planned*/) {}
  // The worker's last phase has ended; the run's result follows.
  virtual void WorkerFinished() {}
  // Called on the worker's thread right after each store the update makes
  // into the run's status block (state, phase, progress), so that a listener
  // sees every value a front end's timer could see.
  virtual void ProgressPublished(const UpdateStatus& /*status*/) {}

  static UpdateEvents& None() {
    static UpdateEvents none;
    return none;
  }
};
