#include "update/update_worker.h"

#include <string>
#include <utility>
#include <vector>

#include "discovery/validator.h"
#include "package/file_tree.h"
#include "package/staging_layout.h"
#include "platform/early_writeback.h"
#include "platform/error_kind.h"
#include "platform/file_info.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/path.h"
#include "platform/shell.h"
#include "status/progress.h"
#include "update/apply_plan.h"
#include "update/installation_path.h"
#include "update/package_match.h"
#include "update/preflight.h"
#include "update/recovery.h"
#include "update/retired_folder.h"
#include "update/stage_package.h"
#include "update/staging_folder.h"
#include "update/update_plan.h"

namespace {

// Where a phase's progress ends, in thousandths.
constexpr uint64_t kPhaseEnd = 1000;

// Why a folder is refused for its version, for the log.
std::string WrongVersionDetail(uint16_t found, uint16_t required) {
  const std::string wanted = "this update is for version code " + std::to_string(required);
  if (found == kNoInstallation)
    return "the folder is not an installation; " + wanted;
  return "version code " + std::to_string(found) + "; " + wanted;
}

// Starts the installation's driver installer script ("driver\installer.bat"
// on Windows, "driver/installer.sh" on Linux), if it has one, by its absolute
// path with the installation as the working folder, so that neither a path
// with spaces nor the updater's own folder decides what runs.
void LaunchInstaller(const std::string& installPath) {
  const std::string folder = platform::AbsolutePath(installPath);
  const std::string script = platform::Join(platform::Join(folder, "driver"),
                                            std::string("installer") + platform::kScriptExtension);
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
    change.path = plan.FullPath(removal.path);
    switch (removal.kind) {
      case PlannedRemoval::Kind::kFile: {
        platform::FileInfo info;
        if (platform::GetFileInfo(change.path, &info))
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
    change.path = plan.FullPath(file.target);
    change.bytes = file.bytes;
    changes.push_back(std::move(change));
  }
  return changes;
}

// The whole update of one installation, as a pipeline of steps with
// explicit inputs and results:
//
//   prove the path ─► lock ─► settle an interrupted update ─► stage and prove
//   the package ─► make and prove the plan ─► preflight ─► apply, all or
//   nothing ─► show the result ─► retire the staging folder and free it,
//   old versions and all
//
// Nothing in the installation, or anywhere else, changes before the plan is
// proven and the preflight has passed (but for settling what an interrupted
// update left): a failure up to there ends the update with the installation
// as it was. From the first change on, the journal can take the
// installation back to exactly what it was. It is the update's only way
// into the run's status block: it publishes states, phases, progress and
// the report.
class UpdateRun {
 public:
  UpdateRun(const UpdateRequest& request, UpdateStatus& status, UpdateEvents& events,
            const std::atomic<bool>& stop)
      : status_(status), inputs_(request), events_(events), stop_(stop) {}

  UpdateReport Run() {
    // The path comes first: the lock and the staging folder live in it.
    std::string installPath;
    platform::OsError refusal;
    switch (ProveInstallationPath(inputs_.installPath, &installPath, &refusal)) {
      case PathProof::kGood:
        break;
      case PathProof::kNoFolder:
        return Refuse(UpdateOutcome::kWrongInstallation, UpdateCause::kFolderMissing,
                      std::move(refusal));
      case PathProof::kFileSystemRoot:
        return Refuse(UpdateOutcome::kWrongInstallation, UpdateCause::kFileSystemRoot,
                      std::move(refusal));
    }

    // One updater per installation, from before anything is staged to the
    // end, so that no updater works in, or removes, another's staging folder.
    platform::FolderLock lock;
    switch (lock.Take(installPath)) {
      case platform::FolderLock::Result::kTaken:
        break;
      case platform::FolderLock::Result::kHeld:
        report_.lockHolder = lock.HolderProcess();
        report_.lockHolderName = lock.HolderName();
        return Refuse(UpdateOutcome::kAnotherUpdateRunning, UpdateCause::kAnotherUpdateRunning,
                      platform::MakeTextError("lock", installPath,
                                              "another updater holds this installation"));
      case platform::FolderLock::Result::kFailed: {
        // The lock is taken by writing in the installation: a volume that
        // takes no writes, or a folder the system does not let this user
        // change, blocks the update here already.
        platform::OsError failure = platform::MakeOsError("lock", installPath);
        const SystemRefusal refusal = RefusalOf(failure.code);
        if (refusal == SystemRefusal::kNone)
          return Refuse(UpdateOutcome::kFailed, UpdateCause::kLockFailed, std::move(failure));
        report_.systemRefusal = refusal;
        return Refuse(UpdateOutcome::kInstallationBlocked, UpdateCause::kStagingRefusedBySystem,
                      std::move(failure));
      }
    }

    if (!Settle(installPath) || !VerifyVersion(installPath))
      return Finish(std::string());

    const StagingLayout staging = StagingLayoutFor(installPath);
    UpdatePlan plan;
    bool keepStaging = false;
    bool planned = false;
    {
      // The staged files go to the disk while they are staged and while the
      // plan is made, not all at once when the update is made durable.
      platform::EarlyWriteback writeback(installPath);
      planned = StageAndPlan(installPath, staging, &plan) && Preflight(plan, staging);
    }
    if (planned) {
      // The plan is proven and nothing stands in its way. A dry run stops
      // here, having changed nothing; otherwise, from here on the
      // installation changes.
      if (inputs_.dryRun)
        ReportDryRun(plan);
      else
        keepStaging = !Apply(plan, staging);
    }
    SetPhase(UpdatePhase::kCleanUp);
    FreeFileTree(tree_);
    Finish(installPath);
    // The old versions (or, after a stop, the staged files) are freed once
    // the result is shown: the folder is retired in one rename and, where
    // the program asks for it, freed by a process of its own, so that Exit
    // waits for no more than that rename. What an update could not undo
    // stays, with its journal, for the next updater.
    if (!keepStaging)
      ClearStagingFolder(staging, inputs_.handOverCleanUp);
    return report_;
  }

 private:
  // Settles what an interrupted update left in the installation, before
  // anything of this update is staged, and says what it did. False, with the
  // report filled, when the update cannot go on.
  bool Settle(const std::string& installPath) {
    Recovery recovery = RecoverInterruptedUpdate(installPath);
    // Freeing what earlier updates left is told with its cost; what could
    // not be freed is the next updater's to try again, and fails nothing.
    if (recovery.leftovers.Found()) {
      events_.Note(recovery.leftovers.Describe());
      for (const platform::OsError& failure : recovery.leftovers.failures)
        events_.Note("Not freed: " + failure.Describe());
    }
    for (platform::OsError& failure : recovery.failures)
      Record(std::move(failure));
    switch (recovery.outcome) {
      case Recovery::Outcome::kNothingFound:
        return true;
      case Recovery::Outcome::kUndone:
        report_.recovery = EarlierUpdate::kUndone;
        events_.Recovered(report_.recovery);
        return true;
      case Recovery::Outcome::kCompleted:
        report_.recovery = EarlierUpdate::kCompleted;
        events_.Recovered(report_.recovery);
        return true;
      case Recovery::Outcome::kNotOurs:
        report_.stagingRefusal = std::move(recovery.refusal);
        return Stop(UpdateOutcome::kInstallationBlocked, UpdateCause::kStagingFolderNotOurs);
      case Recovery::Outcome::kNotRestored:
        report_.notUndone = report_.failures.size();
        return Stop(UpdateOutcome::kNotRestored, UpdateCause::kEarlierNotRestored);
      case Recovery::Outcome::kFailed:
        return Stop(UpdateOutcome::kFailed, UpdateCause::kEarlierNotCleared);
    }
    return true;
  }

  // An installation that was accepted for its version is checked again
  // under the lock: an interrupted update settled just now may have changed
  // it, and it may have changed since it was chosen.
  bool VerifyVersion(const std::string& installPath) {
    if (!inputs_.verifyVersion)
      return true;
    const uint16_t found = ValidateInstallation(installPath, inputs_.requiredVersion);
    if (found == inputs_.requiredVersion)
      return true;
    report_.foundVersion = found;
    report_.requiredVersion = inputs_.requiredVersion;
    report_.alreadyUpToDate = found != kNoInstallation && HoldsPackageFiles(installPath);
    Record(platform::MakeTextError("open installation", installPath,
                                   report_.alreadyUpToDate
                                       ? "the installation already holds this update's files"
                                       : WrongVersionDetail(found, inputs_.requiredVersion)));
    return Stop(UpdateOutcome::kWrongInstallation, UpdateCause::kWrongVersion);
  }

  // Stages and proves the package, then makes and proves the plan. False,
  // with the report filled, at the first thing that fails.
  bool StageAndPlan(const std::string& installPath, const StagingLayout& staging,
                    UpdatePlan* plan) {
    StageReporter reporter;
    reporter.enterPhase = [this](UpdatePhase phase) { SetPhase(phase); };
    reporter.staged = [this] { PublishState(WizardState::kExtracting); };
    reporter.progress = [this](uint32_t thousandths) { status_.SetPhaseProgress(thousandths); };
    reporter.stopRequested = [this] { return stop_.load(); };
    reporter.tableRead = [this](const FileTree& tree) {
      status_.totalBytes = tree.totalBytes;
      status_.recordCount = *tree.recordCount;
      status_.progressStep = tree.ProgressStep();
    };
    StageResult staged = StagePackage(staging, reporter, &tree_);
    report_.messages = std::move(staged.messages);
    switch (staged.read) {
      case PackageRead::kGood:
        break;
      case PackageRead::kDamaged:
        Record(std::move(staged.failure));
        return Stop(UpdateOutcome::kPackageDamaged, UpdateCause::kPackageDamaged);
      case PackageRead::kFailed:
        if (staged.stopped) {
          Record(std::move(staged.failure));
          return Stop(UpdateOutcome::kCancelled, UpdateCause::kStopped);
        }
        return StagingFailed(staging, std::move(staged.failure));
    }

    if (Stopped(installPath))
      return false;
    PlanRefusal refusal;
    if (!MakeUpdatePlan(tree_, installPath, inputs_.removalList, inputs_.screenPathMode, plan,
                        &refusal, [this] { return stop_.load(); })) {
      if (refusal.cause == PlanCause::kStopped) {
        Record(std::move(refusal.reason));
        return Stop(UpdateOutcome::kCancelled, UpdateCause::kStopped);
      }
      report_.planRefusal = refusal;
      Record(std::move(refusal.reason));
      return Stop(refusal.PackageFault() ? UpdateOutcome::kPackageDamaged : UpdateOutcome::kFailed,
                  UpdateCause::kPlanRefused);
    }
    // Removing everything is said in words, in the log of every run and in
    // a dry run's list, before the items it consists of.
    if (!plan->wholeRemovalItem.empty()) {
      report_.wholeRemovalItem = plan->wholeRemovalItem;
      report_.wholeRemovalFolder = plan->installPath;
      events_.Note(DescribeWholeRemoval(report_.wholeRemovalItem, report_.wholeRemovalFolder));
    }
    return true;
  }

  // Staging failed for `failure`. Where the system refused to write in the
  // staging folder (a full volume, a read-only file system, a folder it
  // does not let be changed), the installation is blocked, as it would be
  // for the preflight; a path too long to be staged is refused as the plan
  // refuses one too long to be installed.
  bool StagingFailed(const StagingLayout& staging, platform::OsError failure) {
    const SystemRefusal refusal = RefusalIn(staging, failure);
    const bool tooLong = platform::KindOfError(failure.code) == platform::ErrorKind::kNameTooLong;
    if (tooLong) {
      report_.planRefusal.cause = PlanCause::kPathTooLong;
      report_.planRefusal.longestPath = platform::kLongestPath;
      report_.planRefusal.reason = failure;
    }
    Record(std::move(failure));
    if (tooLong)
      return Stop(UpdateOutcome::kFailed, UpdateCause::kPlanRefused);
    if (refusal != SystemRefusal::kNone) {
      report_.systemRefusal = refusal;
      return Stop(UpdateOutcome::kInstallationBlocked, UpdateCause::kStagingRefusedBySystem);
    }
    return Stop(UpdateOutcome::kFailed, UpdateCause::kPackageNotUnpacked);
  }

  // Why the system refused `failure`, a write in the staging folder (or the
  // making of it); kNone for any other failure.
  static SystemRefusal RefusalIn(const StagingLayout& staging, const platform::OsError& failure) {
    if (!platform::RelativeTo(staging.folder, failure.path).has_value())
      return SystemRefusal::kNone;
    return RefusalOf(failure.code);
  }

  // Why the system refused a change with the error `code`, if it did.
  static SystemRefusal RefusalOf(int code) {
    switch (platform::KindOfError(code)) {
      case platform::ErrorKind::kNoRoom:
        return SystemRefusal::kVolumeFull;
      case platform::ErrorKind::kReadOnlyVolume:
        return SystemRefusal::kReadOnlyVolume;
      case platform::ErrorKind::kNotPermitted:
        return SystemRefusal::kNotPermitted;
      default:
        return SystemRefusal::kNone;
    }
  }

  // Everything the plan replaces or removes can be, and there is room: a
  // failure here changes nothing and names every blocking item.
  bool Preflight(const UpdatePlan& plan, const StagingLayout& staging) {
    if (Stopped(plan.installPath))
      return false;
    PreflightResult preflight = PreflightUpdate(plan, staging, [this] { return stop_.load(); });
    if (preflight.stopped)
      return !Stopped(plan.installPath);
    if (preflight.Passed())
      return true;
    for (platform::OsError& failure : preflight.blocking)
      Record(std::move(failure));
    report_.blocked = preflight.blocked;
    return Stop(UpdateOutcome::kInstallationBlocked, UpdateCause::kBlocked);
  }

  // Phase 7: the plan carried out, all or nothing. False when the staging
  // folder must stay: it holds what could not be undone.
  bool Apply(const UpdatePlan& plan, const StagingLayout& staging) {
    if (stop_.load()) {
      Record(platform::MakeTextError("update", plan.installPath, "stopped at the user's request"));
      Stop(UpdateOutcome::kCancelled, UpdateCause::kStopped);
      return true;
    }
    SetPhase(UpdatePhase::kInstall);
    PublishState(WizardState::kInstalling);
    // The phase ends full, however many records the package has.
    const uint64_t end = kPhaseEnd;
    ApplyResult result = ApplyUpdatePlan(
        plan, staging,
        [this, end](uint64_t done, uint64_t total) {
          status_.SetPhaseProgress(static_cast<uint32_t>(end * done / total));
        },
        [this] { return stop_.load(); },
        [this](uint64_t undone, uint64_t total) {
          status_.undoProgress.store(
              total == 0 ? static_cast<uint32_t>(end) : static_cast<uint32_t>(end * undone / total),
              std::memory_order_relaxed);
          status_.undoing.store(true, std::memory_order_release);
          events_.ProgressPublished(status_);
        });
    if (result.applied == Applied::kComplete) {
      // A run with no change at all still ends where the walk would have.
      status_.SetPhaseProgress(static_cast<uint32_t>(end));
      applied_ = true;
      TellChanges(plan);
      return true;
    }
    const size_t left = result.failures.size() - 1;
    const SystemRefusal refusal = result.failures.empty()
                                      ? SystemRefusal::kNone
                                      : RefusalIn(staging, result.failures.front());
    for (platform::OsError& failure : result.failures)
      Record(std::move(failure));
    if (result.applied == Applied::kRestored)
      events_.ChangesUndone();
    report_.failedChange = result.failedChange;
    const UpdateCause cause = result.stopped ? UpdateCause::kStopped : UpdateCause::kChangeFailed;
    switch (result.applied) {
      case Applied::kComplete:
        break;
      case Applied::kNothingChanged:
        // The journal goes to the staging folder; a full volume there
        // blocks the update as it blocks staging.
        if (refusal != SystemRefusal::kNone) {
          report_.systemRefusal = refusal;
          return Stop(UpdateOutcome::kInstallationBlocked, UpdateCause::kStagingRefusedBySystem);
        }
        return Stop(UpdateOutcome::kFailed, UpdateCause::kJournalNotWritten);
      case Applied::kRestored:
        report_.madeChanges = MadeChanges::kUndone;
        Stop(result.stopped ? UpdateOutcome::kCancelled : UpdateOutcome::kRestored, cause);
        return true;
      case Applied::kNotRestored:
        report_.madeChanges = MadeChanges::kNotAllUndone;
        report_.notUndone = left;
        return Stop(UpdateOutcome::kNotRestored, cause);
    }
    return true;
  }

  // The changes are told once they are all made and durable: until then
  // each of them could still be undone.
  void TellChanges(const UpdatePlan& plan) {
    for (const PlannedRemoval& removal : plan.removals)
      events_.FileChanged(FileChange::kRemoved, plan.FullPath(removal.path), 0);
    for (const PlannedFile& file : plan.files) {
      events_.FileChanged(file.replaces ? FileChange::kReplaced : FileChange::kAdded,
                          plan.FullPath(file.target), file.bytes);
    }
  }

  // A dry run: what the proven plan would do goes into the report and to
  // the events; nothing is carried out.
  void ReportDryRun(const UpdatePlan& plan) {
    report_.dryRun = true;
    report_.plan = ListPlan(plan);
    for (const PlannedChange& change : report_.plan)
      events_.Planned(change);
  }

  // Between the steps before the first change: a stop asked for ends the
  // update there, with nothing changed. True if it did.
  bool Stopped(const std::string& installPath) {
    if (!stop_.load())
      return false;
    Record(platform::MakeTextError("update", installPath, "stopped at the user's request"));
    Stop(UpdateOutcome::kCancelled, UpdateCause::kStopped);
    return true;
  }

  // A failure goes into the report and, as it happens, to the events.
  void Record(platform::OsError failure) {
    events_.Failure(failure);
    report_.Add(std::move(failure));
  }

  // Ends the update for `cause`; what became of the changes it made, if
  // any, is in the report already.
  bool Stop(UpdateOutcome outcome, UpdateCause cause) {
    report_.outcome = outcome;
    report_.cause = cause;
    return false;
  }

  // Refuses the update before the staging folder is made or touched.
  UpdateReport Refuse(UpdateOutcome outcome, UpdateCause cause, platform::OsError reason) {
    Record(std::move(reason));
    Stop(outcome, cause);
    return Finish(std::string());
  }

  // The stores that the front end's timer watches. Each is told to the
  // events, so that a listener sees every value the timer could see; a
  // phase's own steps are not, so where it ended is told before the next
  // one begins.
  void SetPhase(UpdatePhase phase) {
    events_.ProgressPublished(status_);
    status_.SetPhase(phase);
    events_.PhaseStarted(phase);
    events_.ProgressPublished(status_);
  }

  void PublishState(WizardState state) {
    status_.PublishState(state);
    events_.ProgressPublished(status_);
  }

  // Publishes the report with the store of the final state; the script runs
  // only for an update that reached the installation.
  UpdateReport Finish(const std::string& installPath) {
    if (!report_.Succeeded() && report_.outcome == UpdateOutcome::kUpdated)
      report_.outcome = UpdateOutcome::kFailed;
    events_.WorkerFinished();
    status_.report = report_;
    PublishState(WizardState::kFinished);
    if (applied_ && inputs_.runInstaller == 1)
      LaunchInstaller(installPath);
    return report_;
  }

  UpdateStatus& status_;
  const UpdateRequest& inputs_;
  UpdateEvents& events_;
  const std::atomic<bool>& stop_;
  UpdateReport report_;
  FileTree tree_;
  bool applied_ = false;
};

}  // namespace

UpdateReport RunUpdate(const UpdateRequest& request, UpdateStatus& status, UpdateEvents& events,
                       const std::atomic<bool>& stop) {
  UpdateRun run(request, status, events, stop);
  return run.Run();
}
