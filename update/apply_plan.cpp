#include "update/apply_plan.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/confined_folder.h"
#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
#include "update/rollback.h"
#include "update/staging_folder.h"

namespace {

// Old versions go into old/ in groups of this many, each group a folder of
// its own (old/0/1, ..., old/1/256, ...): a name that is not there yet is
// looked for through its whole folder where the system ignores letter case
// on a file system that does not (Wine), so a single folder of 20,000 old
// versions would make each move aside read thousands of entries.
constexpr size_t kAsideGroupSize = 256;

// The changes that carry `plan` out (see JournalStepsFor). Where
// `foldersAside` is given, it tells for each change whether it moves an
// installed folder aside whole, which must still be a folder when it is
// moved.
std::vector<JournalStep> StepsFor(const UpdatePlan& plan, std::vector<bool>* foldersAside) {
  const std::string old = StagingPlacesRelative().old;
  std::vector<JournalStep> steps;
  size_t aside = 0;
  auto add = [&](JournalStep step, bool folderAside) {
    steps.push_back(std::move(step));
    if (foldersAside != nullptr)
      foldersAside->push_back(folderAside);
  };
  auto moveAside = [&](const std::string& path, bool folder) {
    ++aside;
    const std::string group = platform::Join(old, std::to_string(aside / kAsideGroupSize));
    add({JournalStep::Kind::kMove, path, platform::Join(group, std::to_string(aside))}, folder);
  };
  for (const PlannedRemoval& removal : plan.removals)
    moveAside(removal.path, false);
  for (const PlannedFolder& folder : plan.folders) {
    if (folder.staged.empty()) {
      add({JournalStep::Kind::kMakeFolder, std::string(), folder.target}, false);
      continue;
    }
    // A folder replaced whole goes aside as a replaced file does, and its
    // undoing is the same move back.
    if (folder.replaces)
      moveAside(folder.target, true);
    add({JournalStep::Kind::kMove, folder.staged, folder.target}, false);
  }
  for (const PlannedFile& file : plan.files) {
    if (file.withFolder >= 0)
      continue;
    if (file.replaces || file.replacesLink)
      moveAside(file.target, false);
    add({JournalStep::Kind::kMove, file.staged, file.target}, false);
  }
  return steps;
}

// The folders, relative to the installation, that the steps move old
// versions into, each once.
std::vector<std::string> AsideFolders(const std::vector<JournalStep>& steps) {
  const std::string old = StagingPlacesRelative().old;
  std::vector<std::string> folders;
  for (const JournalStep& step : steps) {
    const std::string folder = platform::Parent(step.to);
    if (step.kind == JournalStep::Kind::kMove && platform::Parent(folder) == old &&
        (folders.empty() || folders.back() != folder)) {
      folders.push_back(folder);
    }
  }
  return folders;
}

class Applier {
 public:
  Applier(const UpdatePlan& plan, const StagingLayout& staging, const ApplyProgress& progress,
          const StopRequest& stop, const UndoProgress& undoProgress)
      : plan_(plan),
        staging_(staging),
        progress_(progress),
        stop_(stop),
        undoProgress_(undoProgress),
        steps_(StepsFor(plan, &foldersAside_)) {
    result_.steps = steps_.size();
  }

  ApplyResult Run() {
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
      if (!Make(steps_[i], foldersAside_[i]))
        return Undo(i);
      if (progress_)
        progress_(i + 1, steps_.size());
    }
    if (!NothingNewAside())
      return Undo(steps_.size());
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
  // the installation. Both are reached through open folders, never by path,
  // and only a regular file's permission bits are read and set, on the file
  // opened without following a link: a link or a folder swapped in on
  // either side is passed over and changes nothing. A mode that cannot be
  // kept leaves the file as it was staged.
  //
  // The replaced file's mode is the one the plan read when it looked the
  // file up; only where it has none is it read here. The staged files of one folder were all made
  // new by this updater in that folder in the same way, which nobody else may change, so they share
  // one mode: it is read once per folder, and a staged file is changed only where the mode it must
  // keep differs. An update over an installation of many files then costs a few calls per folder,
  // not several per file.
  void KeepModes() {
    // Without permission bits (Windows) there is nothing to keep, and the
    // folders opened for it would cost more than the moves themselves.
    if (!platform::kFileModeBits)
      return;
    std::string stagedPath;
    platform::FolderHandle stagedFolder;
    bool stagedOpen = false;
    uint32_t stagedMode = platform::kUnknownMode;
    for (const PlannedFile& file : plan_.files) {
      if (!file.replaces)
        continue;
      uint32_t mode = file.replacedMode;
      if (mode == platform::kUnknownMode) {
        platform::FolderHandle targetFolder;
        if (!tree_.OpenFolder(FolderOf(file.target), &targetFolder) ||
            !targetFolder.FileMode(platform::NameOf(file.target), &mode)) {
          continue;
        }
      }
      const std::string folder = FolderOf(file.staged);
      if (!stagedOpen || folder != stagedPath) {
        stagedPath = folder;
        stagedMode = platform::kUnknownMode;
        stagedOpen = tree_.OpenFolder(folder, &stagedFolder);
      }
      if (!stagedOpen)
        continue;
      const std::string name = platform::NameOf(file.staged);
      if (stagedMode == platform::kUnknownMode && !stagedFolder.FileMode(name, &stagedMode)) {
        stagedMode = platform::kUnknownMode;
        continue;
      }
      if (mode != stagedMode)
        stagedFolder.SetFileMode(name, mode);
    }
  }

  // Whether every installed folder moved aside whole held, once moved, only
  // what the plan listed in it. Another program may have made a file in
  // one of them after the plan listed it and before the move: replacing the
  // files one by one would have left it in place, and in the staging folder
  // it would be freed with the old versions. The update is then undone,
  // which brings it back. Once a folder is moved aside, whatever is made by
  // its path lands in the new folder.
  bool NothingNewAside() {
    std::unordered_set<std::string> listed;
    for (size_t i = 0; i < plan_.folders.size(); ++i) {
      const PlannedFolder& folder = plan_.folders[i];
      if (!folder.replaces)
        continue;
      for (const std::string& below : folder.replacedFolders)
        listed.insert(below);
      for (const PlannedFile& file : plan_.files) {
        if (file.withFolder == static_cast<int64_t>(i) && file.replaces)
          listed.insert(file.target);
      }
    }
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (!foldersAside_[i])
        continue;
      platform::FolderHandle aside;
      if (!tree_.OpenFolder(steps_[i].to, &aside) || !ListedOnly(aside, steps_[i].from, listed)) {
        result_.failedChange = FailedChange::kMoveAside;
        if (result_.failures.empty())
          result_.failures.push_back(platform::MakeOsError("check", plan_.FullPath(steps_[i].to)));
        return false;
      }
    }
    return true;
  }

  // Whether the folder open as `folder`, which was the installation's
  // `place`, and every folder in it hold nothing but `listed` entries.
  bool ListedOnly(const platform::FolderHandle& folder, const std::string& place,
                  const std::unordered_set<std::string>& listed) {
    std::vector<platform::ListedEntry> entries;
    if (!folder.ListInDetail(&entries))
      return false;
    for (const platform::ListedEntry& entry : entries) {
      const std::string path = platform::Join(place, entry.name);
      if (listed.count(path) == 0) {
        result_.failures.push_back(platform::MakeTextError(
            "replace", plan_.FullPath(path),
            "it appeared while the update was under way, in a folder the update replaces whole; "
            "the update is undone, so that it stays"));
        return false;
      }
      platform::FolderHandle below;
      if (entry.kind == platform::PathKind::kFolder &&
          (!folder.OpenFolder(entry.name, &below) || !ListedOnly(below, path, listed))) {
        return false;
      }
    }
    return true;
  }

  // The folder that holds the entry `relative` (relative to the
  // installation), empty for the installation itself.
  static std::string FolderOf(const std::string& relative) {
    const size_t last = relative.find_last_of(platform::kPathSeparatorText);
    return last == std::string::npos ? std::string() : relative.substr(0, last);
  }

  // The journal, made durable before the first change, with the folders it
  // needs: nothing in the installation has changed if this fails. The
  // staging folder is held open from here on, so that a folder or link put
  // in its place meanwhile is never entered.
  bool Prepare() {
    if (!tree_.Open(plan_.installPath)) {
      result_.failures.push_back(platform::MakeOsError("open", plan_.installPath));
      return false;
    }
    platform::FolderHandle installation;
    platform::FolderHandle staging;
    platform::OsError failure;
    if (!OpenStagingFolder(staging_, &installation, &staging, &failure)) {
      result_.failures.push_back(std::move(failure));
      return false;
    }
    const std::string stagingName = StagingPlacesRelative().folder;
    platform::FolderHandle kept;
    if (!tree_.Keep(stagingName, std::move(staging)) || !tree_.OpenFolder(stagingName, &kept)) {
      result_.failures.push_back(platform::MakeOsError("open folder", staging_.folder));
      return false;
    }
    KeepModes();
    const std::string oldName = platform::NameOf(staging_.old);
    if (!kept.MakeFolder(oldName)) {
      result_.failures.push_back(platform::MakeOsError("create folder", staging_.old));
      return false;
    }
    for (const std::string& group : AsideFolders(steps_)) {
      const std::string name = platform::Join(oldName, platform::NameOf(group));
      if (!kept.MakeFolder(name)) {
        result_.failures.push_back(
            platform::MakeOsError("create folder", platform::Join(staging_.folder, name)));
        return false;
      }
    }
    const std::string journalName = platform::NameOf(staging_.journal);
    if (!journal_.Write(kept, journalName, steps_, &failure)) {
      result_.failures.push_back(std::move(failure));
      journal_.Close();
      kept.RemoveFile(journalName);
      return false;
    }
    // The journal's own entry in the staging folder.
    if (!kept.Flush()) {
      result_.failures.push_back(platform::MakeOsError("flush", staging_.journal));
      return false;
    }
    return true;
  }

  // `folderAside` says that the step moves an installed folder aside whole:
  // anything but a folder in its place (a link put there since the plan
  // listed it) is refused, and the update undone.
  bool Make(const JournalStep& step, bool folderAside) {
    const std::string target = plan_.FullPath(step.to);
    if (step.kind == JournalStep::Kind::kMakeFolder) {
      if (tree_.MakeFolder(step.to))
        return true;
      result_.failedChange = FailedChange::kCreateFolder;
      result_.failures.push_back(platform::MakeOsError("create folder", target));
      return false;
    }
    if (folderAside ? tree_.MoveFolder(step.from, step.to) : tree_.Move(step.from, step.to))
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
    if (undoProgress_)
      undoProgress_(0, made);
    bool undone =
        UndoSteps(tree_, steps_, made, &result_.failures, [this](size_t done, size_t total) {
          if (undoProgress_)
            undoProgress_(done, total);
        });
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
  const UndoProgress& undoProgress_;
  // Set before steps_, which fills it.
  std::vector<bool> foldersAside_;
  const std::vector<JournalStep> steps_;
  platform::ConfinedFolder tree_;
  JournalWriter journal_;
  ApplyResult result_;
};

}  // namespace

std::vector<JournalStep> JournalStepsFor(const UpdatePlan& plan) {
  return StepsFor(plan, nullptr);
}

ApplyResult ApplyUpdatePlan(const UpdatePlan& plan, const StagingLayout& staging,
                            const ApplyProgress& progress, const StopRequest& stop,
                            const UndoProgress& undoProgress) {
  return Applier(plan, staging, progress, stop, undoProgress).Run();
}
