#include "update/update_worker.h"

#include <string>
#include <utility>
#include <vector>

#include "package/file_tree.h"
#include "package/staging_layout.h"
#include "platform/file_info.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/path.h"
#include "platform/shell.h"
#include "status/progress.h"
#include "status/update_status.h"
#include "update/apply_plan.h"
#include "update/delete_tree.h"
#include "update/installation_path.h"
#include "update/stage_package.h"
#include "update/update_plan.h"

namespace {

using platform::kPathSeparatorText;

constexpr const char kNothingChanged[] = "; nothing was changed";

std::function<void()> stepObserver;

void Notify() {
  if (stepObserver)
    stepObserver();
}

// What the worker takes from the status block when it starts: the
// installation folder and the settings the wizard copied there.
struct UpdateInputs {
  std::string installPath;
  std::string removalList;
  int32_t screenPathMode = 0;
  int32_t runInstaller = 0;
  UpdateEvents* events = nullptr;
  bool dryRun = false;
};

// Starts the installation's driver installer script ("driver\installer.bat"
// on Windows, "driver/installer.sh" on Linux), if it has one, by its absolute
// path with the installation as the working folder, so that neither a path
// with spaces nor the updater's own folder decides what runs.
void LaunchInstaller(const std::string& installPath) {
  const std::string folder = platform::AbsolutePath(installPath);
  const std::string script = folder + kPathSeparatorText + "driver" + kPathSeparatorText +
                             "installer" + platform::kScriptExtension;
  if (platform::GetPathKind(script) != platform::PathKind::kFile)
    return;
  platform::OpenInShell(script, folder);
}

// What the plan does, in the words a dry run lists: the removals, then
// every file added or replaced, with sizes.
std::vector<PlannedChange> ListPlan(const UpdatePlan& plan) {
  std::vector<PlannedChange> changes;
  for (const PlannedRemoval& removal : plan.removals) {
    PlannedChange change;
    change.change = FileChange::kRemoved;
    change.path = removal.path;
    switch (removal.kind) {
      case PlannedRemoval::Kind::kFile: {
        platform::FileInfo info;
        if (platform::GetFileInfo(removal.path, &info))
          change.bytes = info.size;
        break;
      }
      case PlannedRemoval::Kind::kLink:
        change.kind = PlannedChange::Kind::kLink;
        break;
      case PlannedRemoval::Kind::kFolderTree:
        change.kind = PlannedChange::Kind::kFolder;
        break;
    }
    changes.push_back(std::move(change));
  }
  for (const PlannedFile& file : plan.files) {
    PlannedChange change;
    change.change = file.replaces ? FileChange::kReplaced : FileChange::kAdded;
    change.path = file.target;
    change.bytes = file.bytes;
    changes.push_back(std::move(change));
  }
  return changes;
}

std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Removes the staging folder with everything still in it: the working
// files, whatever a failed or interrupted update left, the staged files that
// did not go in. Links in it go as links.
void RemoveStagingFolder(const StagingLayout& staging) {
  std::string folder = staging.folder;
  folder.pop_back();
  if (platform::GetPathKind(folder) == platform::PathKind::kFolder)
    DeleteDirectoryTree(staging.folder + "*");
}

// The whole update of one installation, as a pipeline of steps with
// explicit inputs and results:
//
//   prove the path ─► lock ─► stage and prove the package ─► make and prove
//   the plan ─► apply ─► clean up
//
// Nothing in the installation, or anywhere else, changes before the plan is
// proven: a failure up to there ends the update with the installation as it
// was. It runs on the worker thread and is the worker's only way into the
// status block: it publishes states, phases, progress and the report.
class UpdateRun {
 public:
  UpdateRun(UpdateStatus& status, UpdateInputs inputs)
      : status_(status),
        inputs_(std::move(inputs)),
        events_(inputs_.events != nullptr ? *inputs_.events : UpdateEvents::None()) {}

  void Run() {
    // The path comes first: the lock and the staging folder live in it.
    std::string installPath;
    platform::OsError refusal;
    switch (ProveInstallationPath(inputs_.installPath, &installPath, &refusal)) {
      case PathProof::kGood:
        break;
      case PathProof::kNoFolder:
        return Refuse(UpdateOutcome::kWrongInstallation, "the installation folder cannot be found",
                      std::move(refusal));
      case PathProof::kFileSystemRoot:
        return Refuse(UpdateOutcome::kWrongInstallation,
                      "the installation folder is the root of a file system", std::move(refusal));
    }

    // One updater per installation, from before anything is staged to the
    // end, so that no updater works in, or removes, another's staging folder.
    platform::FolderLock lock;
    switch (lock.Take(installPath)) {
      case platform::FolderLock::Result::kTaken:
        break;
      case platform::FolderLock::Result::kHeld:
        return Refuse(UpdateOutcome::kAnotherUpdateRunning,
                      "another update is running on this installation",
                      platform::MakeTextError("lock", installPath,
                                              "another updater holds this installation"));
      case platform::FolderLock::Result::kFailed:
        return Refuse(UpdateOutcome::kFailed, "the installation could not be locked",
                      platform::MakeOsError("lock", installPath));
    }

    const StagingLayout staging = StagingLayoutFor(installPath);
    UpdatePlan plan;
    if (StageAndPlan(installPath, staging, &plan)) {
      // The plan is proven. A dry run stops here, having changed nothing;
      // otherwise, from here on the installation changes.
      if (inputs_.dryRun)
        ReportDryRun(plan);
      else
        Apply(plan);
    }
    SetPhase(UpdatePhase::kCleanUp);
    ResetProgress();
    FreeFileTree(tree_);
    RemoveStagingFolder(staging);
    Finish(installPath);
  }

 private:
  // Stages and proves the package, then makes and proves the plan. False,
  // with the report filled, at the first thing that fails.
  bool StageAndPlan(const std::string& installPath, const StagingLayout& staging,
                    UpdatePlan* plan) {
    StageReporter reporter;
    reporter.enterPhase = [this](UpdatePhase phase) {
      SetPhase(phase);
      ResetProgress();
    };
    reporter.staged = [this] { PublishState(WizardState::kExtracting); };
    reporter.progress = [this](uint32_t thousandths) {
      status_.phaseProgress.store(thousandths, std::memory_order_relaxed);
    };
    reporter.tableRead = [this](const FileTree& tree) {
      status_.totalBytes = tree.totalBytes;
      status_.recordCount = *tree.recordCount;
      status_.progressStep = tree.ProgressStep();
    };
    StageResult staged = StagePackage(staging, reporter, &tree_);
    switch (staged.read) {
      case PackageRead::kGood:
        break;
      case PackageRead::kDamaged:
        Record(std::move(staged.failure));
        return Stop(UpdateOutcome::kPackageDamaged, "the update package is damaged");
      case PackageRead::kFailed:
        Record(std::move(staged.failure));
        return Stop(UpdateOutcome::kFailed, "the update package could not be unpacked");
    }

    PlanRefusal refusal;
    if (!MakeUpdatePlan(tree_, installPath, staging, inputs_.removalList, inputs_.screenPathMode,
                        plan, &refusal)) {
      Record(std::move(refusal.reason));
      return Stop(refusal.packageFault ? UpdateOutcome::kPackageDamaged : UpdateOutcome::kFailed,
                  refusal.cause);
    }
    return true;
  }

  // Phase 7: the plan carried out.
  void Apply(const UpdatePlan& plan) {
    SetPhase(UpdatePhase::kInstall);
    ResetProgress();
    PublishState(WizardState::kInstalling);
    applied_ = true;
    // The phase ends where a walk over every node of the tree would have
    // taken it: one step per record.
    const uint64_t end = static_cast<uint64_t>(status_.recordCount) * status_.progressStep;
    ApplyObserver observer;
    observer.removed = [this](const PlannedRemoval& removal) {
      events_.FileChanged(FileChange::kRemoved, removal.path, 0);
    };
    observer.installed = [this](const PlannedFile& file) {
      events_.FileChanged(file.replaces ? FileChange::kReplaced : FileChange::kAdded, file.target,
                          file.bytes);
    };
    ApplyResult result = ApplyUpdatePlan(
        plan,
        [this, end](uint64_t done, uint64_t total) {
          status_.phaseProgress.store(static_cast<uint32_t>(end * done / total),
                                      std::memory_order_relaxed);
        },
        observer);
    for (platform::OsError& failure : result.failures)
      Record(std::move(failure));
    if (!result.Succeeded())
      report_.summary = AppliedSummary(result);
  }

  // A dry run: what the proven plan would do goes into the report and to
  // the events; nothing is carried out.
  void ReportDryRun(const UpdatePlan& plan) {
    report_.dryRun = true;
    report_.plan = ListPlan(plan);
    size_t added = 0;
    size_t replaced = 0;
    for (const PlannedChange& change : report_.plan) {
      events_.Planned(change);
      added += change.change == FileChange::kAdded ? 1 : 0;
      replaced += change.change == FileChange::kReplaced ? 1 : 0;
    }
    report_.summary = "Dry run: the update would add " + Counted(added, "file", "files") +
                      ", replace " + std::to_string(replaced) + " and remove " +
                      Counted(plan.removals.size(), "item", "items") + kNothingChanged;
  }

  // A failure goes into the report and, as it happens, to the events.
  void Record(platform::OsError failure) {
    events_.Failure(failure);
    report_.Add(std::move(failure));
  }

  static std::string AppliedSummary(const ApplyResult& result) {
    std::vector<std::string> parts;
    if (result.filesNotInstalled > 0)
      parts.push_back(Counted(result.filesNotInstalled, "file", "files") +
                      " could not be installed");
    if (result.foldersFailed > 0)
      parts.push_back(Counted(result.foldersFailed, "folder", "folders") + " could not be created");
    if (result.removalsFailed > 0) {
      parts.push_back(Counted(result.removalsFailed, "old item", "old items") +
                      " could not be removed");
    }
    std::string text = "Update failed: ";
    for (size_t i = 0; i < parts.size(); ++i)
      text += (i == 0 ? "" : ", ") + parts[i];
    return text;
  }

  // Ends the update before anything changed.
  bool Stop(UpdateOutcome outcome, const std::string& cause) {
    report_.outcome = outcome;
    report_.summary = "Update failed: " + cause + kNothingChanged;
    return false;
  }

  // Refuses the update before the staging folder is made or touched.
  void Refuse(UpdateOutcome outcome, const std::string& cause, platform::OsError reason) {
    Record(std::move(reason));
    Stop(outcome, cause);
    Finish(std::string());
  }

  // The stores that the dialog's timer watches. Each is followed by the
  // observer, so that tests see every value the timer could see.
  void SetPhase(UpdatePhase phase) {
    status_.SetPhase(phase);
    events_.PhaseStarted(phase);
    Notify();
  }

  void ResetProgress() {
    status_.phaseProgress.store(0, std::memory_order_relaxed);
    Notify();
  }

  void PublishState(WizardState state) {
    status_.PublishState(state);
    Notify();
  }

  // Publishes the report with the store of the final state; the script runs
  // only for an update that reached the installation.
  void Finish(const std::string& installPath) {
    if (!report_.Succeeded() && report_.outcome == UpdateOutcome::kUpdated)
      report_.outcome = UpdateOutcome::kFailed;
    events_.WorkerFinished();
    status_.report = report_;
    PublishState(WizardState::kFinished);
    if (applied_ && inputs_.runInstaller == 1)
      LaunchInstaller(installPath);
  }

  UpdateStatus& status_;
  const UpdateInputs inputs_;
  UpdateEvents& events_;
  UpdateReport report_;
  FileTree tree_;
  bool applied_ = false;
};

}  // namespace

unsigned long UpdateThreadProc(void* /*parameter*/) {
  UpdateStatus& status = Status();
  UpdateInputs inputs;
  inputs.installPath = status.installPath;
  inputs.removalList = status.removalList;
  inputs.screenPathMode = status.screenPathMode;
  inputs.runInstaller = status.runInstaller;
  inputs.events = status.events;
  inputs.dryRun = status.dryRun;
  UpdateRun run(status, std::move(inputs));
  run.Run();
  return 0;
}

void SetUpdateStepObserver(std::function<void()> observer) {
  stepObserver = std::move(observer);
}
