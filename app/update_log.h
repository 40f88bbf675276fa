#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/append_file.h"
#include "status/update_events.h"
#include "status/update_outcome.h"

// The log of one run of an updater, for the administrator who deploys it and
// the support person who reads it after a failure: what the package is, the
// installation, each phase with its time, every file added, replaced and
// removed, every failure with its OS error, and how the run ended.
//
// Every line carries the local time and is in the file as soon as it is
// told, so that the log survives a failure or a kill. The log never causes a
// failure: a file that cannot be opened or written is reported once through
// the function given to the constructor, and the run goes on without it. A
// log that is not open keeps nothing. The report is made on the thread that
// met the problem, after the log has let go of its lock.
class UpdateLog : public UpdateEvents {
 public:
  using ProblemReport = std::function<void(const std::string& text)>;

  explicit UpdateLog(ProblemReport reportProblem = nullptr);

  // Appends to `path` (created if missing), as --log asks.
  bool Open(const std::string& path);
  // Creates a new log in the user's temporary folder whose name holds the
  // time and the process: "<stem>-20250109-140322-4711.log".
  bool OpenInTemporaryFolder(const std::string& stem);

  bool IsOpen() const;
  // The file's path, also when it could not be opened; empty if none was
  // asked for.
  std::string Path() const;

  // UpdateEvents.
  void Note(const std::string& text) override;
  void PhaseStarted(UpdatePhase phase) override;
  void FileChanged(FileChange change, const std::string& path, uint64_t bytes) override;
  void Failure(const platform::OsError& failure) override;
  void Recovered(EarlierUpdate what) override;
  void ChangesUndone() override;
  void Planned(const PlannedChange& planned) override;
  void WorkerFinished() override;

  // The end of the run: the time of the phase still open, the summary the
  // user was shown, if any, and the outcome with its exit code. `dryRun`: the
  // run was a dry run, which changed nothing.
  void End(UpdateOutcome outcome, const std::string& summary, bool dryRun = false);

 private:
  // Runs `work` under the lock, then makes the report it left, if any.
  template <typename Work>
  void Locked(Work work);
  void WriteLocked(const std::string& text);
  void EndPhaseLocked();
  void ReportLocked(const std::string& what, int osError);

  mutable std::mutex lock_;
  ProblemReport reportProblem_;
  platform::AppendFile file_;
  std::string path_;
  bool reported_ = false;
  std::string pendingReport_;
  std::chrono::steady_clock::time_point runStart_;
  std::optional<UpdatePhase> phase_;
  std::chrono::steady_clock::time_point phaseStart_;
};
