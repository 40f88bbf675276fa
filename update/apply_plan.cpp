#include "update/apply_plan.h"

#include <string>
#include <utility>

#include "platform/confined_folder.h"
#include "platform/files.h"
#include "platform/path.h"
#include "update/rollback.h"

namespace {

class Applier {
 public:
  Applier(const UpdatePlan& plan, const StagingLayout& staging, const ApplyProgress& progress,
          const StopRequest& stop)
      : plan_(plan),
        staging_(staging),
        progress_(progress),
        stop_(stop),
        steps_(JournalStepsFor(plan)) {
    result_.steps = steps_.size();
  }

  ApplyResult Run() {
    KeepModes();
    if (!Prepare()) {
      result_.failedChange = FailedChange::kWriteJournal;
      return Finish(Applied::kNothingChanged);
    }
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (stop_ && stop_()) {
        result_.stopped = true;
        result_.failures.push_back(platform::MakeTextError(
            "update", plan_.installPath, "stopped at the user's request before it was complete"));
        return Undo(i);
      }
      if (!Make(steps_[i]))
        return Undo(i);
      if (progress_)
        progress_(i + 1, steps_.size());
    }
    // The renames and the content of every file they brought are made
    // durable before the journal says that the update is complete.
    platform::OsError failure;
    if (!tree_.FlushChanges()) {
      result_.failedChange = FailedChange::kMakeDurable;
      result_.failures.push_back(platform::MakeOsError("flush", plan_.installPath));
      return Undo(steps_.size());
    }
    if (!journal_.Commit(&failure)) {
      result_.failedChange = FailedChange::kMakeDurable;
      result_.failures.push_back(std::move(failure));
      return Undo(steps_.size());
    }
    return Finish(Applied::kComplete);
  }

 private:
  // A file that replaces another takes on the other's permissions (an
  // executable script stays executable); the staged file is changed, not
  // the installation.
  void KeepModes() {
    for (const PlannedFile& file : plan_.files) {
      if (file.replaces)
        platform::CopyPermissions(plan_.FullPath(file.target), plan_.FullPath(file.staged));
    }
  }

  // The journal, made durable before the first change, with the folders it
  // needs: nothing in the installation has changed if this fails.
  bool Prepare() {
    platform::OsError failure;
    if (!platform::CreateFolder(staging_.old)) {
      result_.failures.push_back(platform::MakeOsError("create folder", staging_.old));
      return false;
    }
    if (!journal_.Write(staging_.journal, steps_, &failure)) {
      result_.failures.push_back(std::move(failure));
      journal_.Close();
      platform::RemoveFile(staging_.journal);
      return false;
    }
    if (!tree_.Open(plan_.installPath)) {
      result_.failures.push_back(platform::MakeOsError("open", plan_.installPath));
      return false;
    }
    // The journal's own entry in the staging folder.
    if (!tree_.Flush(StagingPlacesRelative().folder)) {
      result_.failures.push_back(platform::MakeOsError("flush", staging_.journal));
      return false;
    }
    return true;
  }

  bool Make(const JournalStep& step) {
    const std::string target = plan_.FullPath(step.to);
    if (step.kind == JournalStep::Kind::kMakeFolder) {
      if (tree_.MakeFolder(step.to))
        return true;
      result_.failedChange = FailedChange::kCreateFolder;
      result_.failures.push_back(platform::MakeOsError("create folder", target));
      return false;
    }
    if (tree_.Move(step.from, step.to))
      return true;
    const std::string source = plan_.FullPath(step.from);
    // A move into the staging folder takes an old version aside.
    const bool aside = platform::RelativeTo(StagingPlacesRelative().old, step.to).has_value();
    result_.failedChange = aside ? FailedChange::kMoveAside : FailedChange::kInstallFile;
    result_.failures.push_back(aside ? platform::MakeOsError("move aside", source)
                                     : platform::MakeOsError("install", target));
    return false;
  }

  // Undoes the first `made` steps, after the one that failed.
  ApplyResult Undo(size_t made) {
    bool undone = UndoSteps(tree_, steps_, made, &result_.failures);
    if (undone && !tree_.FlushChanges()) {
      result_.failures.push_back(platform::MakeOsError("flush", plan_.installPath));
      undone = false;
    }
    return Finish(undone ? Applied::kRestored : Applied::kNotRestored);
  }

  ApplyResult Finish(Applied applied) {
    journal_.Close();
    tree_.Close();
    result_.applied = applied;
    return std::move(result_);
  }

  const UpdatePlan& plan_;
  const StagingLayout& staging_;
  const ApplyProgress& progress_;
  const StopRequest& stop_;
  const std::vector<JournalStep> steps_;
  platform::ConfinedFolder tree_;
  JournalWriter journal_;
  ApplyResult result_;
};

}  // namespace

std::vector<JournalStep> JournalStepsFor(const UpdatePlan& plan) {
  const std::string old = StagingPlacesRelative().old;
  std::vector<JournalStep> steps;
  size_t aside = 0;
  auto moveAside = [&](const std::string& path) {
    steps.push_back({JournalStep::Kind::kMove, path, platform::Join(old, std::to_string(++aside))});
  };
  for (const PlannedRemoval& removal : plan.removals)
    moveAside(removal.path);
  for (const PlannedFolder& folder : plan.folders) {
    if (folder.staged.empty())
      steps.push_back({JournalStep::Kind::kMakeFolder, std::string(), folder.target});
    else
      steps.push_back({JournalStep::Kind::kMove, folder.staged, folder.target});
  }
  for (const PlannedFile& file : plan.files) {
    if (file.withFolder >= 0)
      continue;
    if (file.replaces || file.replacesLink)
      moveAside(file.target);
    steps.push_back({JournalStep::Kind::kMove, file.staged, file.target});
  }
  return steps;
}

ApplyResult ApplyUpdatePlan(const UpdatePlan& plan, const StagingLayout& staging,
                            const ApplyProgress& progress, const StopRequest& stop) {
  return Applier(plan, staging, progress, stop).Run();
}
