#include "update/apply_plan.h"

#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/path.h"
#include "update/delete_tree.h"

namespace {

using platform::kPathSeparator;
using platform::PathKind;

// The folder that holds `path`.
std::string FolderOf(const std::string& path) {
  std::string::size_type separator = path.rfind(kPathSeparator);
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

class Applier {
 public:
  Applier(const UpdatePlan& plan, const ApplyProgress& progress, const ApplyObserver& observer)
      : plan_(plan),
        progress_(progress),
        observer_(observer),
        total_(plan.removals.size() + plan.folders.size() + plan.files.size()),
        moved_(plan.folders.size(), false) {}

  ApplyResult Run() {
    for (const PlannedRemoval& removal : plan_.removals) {
      Remove(removal);
      Step();
    }
    for (size_t i = 0; i < plan_.folders.size(); ++i) {
      MakeFolder(i);
      Step();
    }
    for (const PlannedFile& file : plan_.files) {
      Install(file);
      Step();
    }
    return std::move(result_);
  }

 private:
  void Step() {
    ++done_;
    if (progress_)
      progress_(done_, total_);
  }

  void Remove(const PlannedRemoval& removal) {
    bool removed = true;
    switch (removal.kind) {
      case PlannedRemoval::Kind::kFile:
        removed = platform::RemoveFile(removal.path) || Gone(removal.path);
        if (!removed)
          result_.failures.push_back(platform::MakeOsError("delete", removal.path));
        break;
      case PlannedRemoval::Kind::kLink:
        // A folder link or junction goes with the folder call, which removes
        // only the link; any other link as a file.
        removed = platform::RemoveFolder(removal.path) || platform::RemoveFile(removal.path) ||
                  Gone(removal.path);
        if (!removed)
          result_.failures.push_back(platform::MakeOsError("remove link", removal.path));
        break;
      case PlannedRemoval::Kind::kFolderTree:
        removed = DeleteDirectoryTree(removal.path + platform::kPathSeparatorText + "*",
                                      &result_.failures);
        break;
    }
    if (!removed)
      result_.removalsFailed++;
    else if (observer_.removed)
      observer_.removed(removal);
  }

  static bool Gone(const std::string& path) {
    return platform::GetPathKind(path) == PathKind::kMissing;
  }

  void MakeFolder(size_t index) {
    const PlannedFolder& folder = plan_.folders[index];
    if (!folder.staged.empty()) {
      // On the same volume this renames the folder. Where it cannot (another
      // volume mounted inside the installation), the folder is created and
      // its files come in one by one.
      if (platform::MoveFileOver(folder.staged, folder.target)) {
        moved_[index] = true;
        return;
      }
    }
    if (platform::CreateFolder(folder.target) ||
        platform::GetPathKind(folder.target) == PathKind::kFolder) {
      return;
    }
    result_.failures.push_back(platform::MakeOsError("create folder", folder.target));
    result_.foldersFailed++;
    failedFolders_.push_back(folder.target);
  }

  // The folder whose failure keeps `target` out, or empty.
  std::string FailedFolderAbove(const std::string& target) const {
    for (const std::string& folder : failedFolders_) {
      if (target.compare(0, folder.size() + 1, folder + kPathSeparator) == 0)
        return folder;
    }
    return std::string();
  }

  void Install(const PlannedFile& file) {
    if (file.withFolder >= 0 && moved_[static_cast<size_t>(file.withFolder)]) {
      Installed(file);
      return;
    }
    const std::string blocked = FailedFolderAbove(file.target);
    if (!blocked.empty()) {
      NotInstalled(platform::MakeTextError("install", file.target,
                                           "its folder '" + blocked + "' could not be created"));
      return;
    }
    // Below a folder that was to come in whole but could not, the folders
    // between it and the file are made here.
    if (file.withFolder >= 0 && !MakeFoldersUpTo(file)) {
      NotInstalled(platform::MakeOsError("create folder", FolderOf(file.target)));
      return;
    }
    // A read-only file is not replaced, so its mode is not taken either: the
    // staged file must stay removable.
    if (file.replaces && !platform::IsReadOnly(file.target))
      platform::CopyPermissions(file.target, file.staged);
    if (platform::MoveFileOver(file.staged, file.target)) {
      Installed(file);
      return;
    }
    platform::OsError moveError = platform::MakeOsError("install", file.target);
    // A read-only file is never replaced, and a copy would write through a
    // link that stands in the file's place; only a move replaces it.
    const PathKind there = platform::GetPathKind(file.target);
    if (there == PathKind::kLink ||
        (there == PathKind::kFile && platform::IsReadOnly(file.target))) {
      NotInstalled(std::move(moveError));
      return;
    }
    // Another volume: copying gives the same outcome.
    if (platform::CopyFileTo(file.staged, file.target, false)) {
      Installed(file);
      return;
    }
    NotInstalled(platform::MakeOsError("install", file.target));
  }

  bool MakeFoldersUpTo(const PlannedFile& file) {
    const std::string& top = plan_.folders[static_cast<size_t>(file.withFolder)].target;
    const std::string folder = FolderOf(file.target);
    for (size_t at = top.size(); at <= folder.size(); ++at) {
      if (at != folder.size() && folder[at] != kPathSeparator)
        continue;
      const std::string level = folder.substr(0, at);
      if (!platform::CreateFolder(level) && platform::GetPathKind(level) != PathKind::kFolder)
        return false;
    }
    return true;
  }

  void Installed(const PlannedFile& file) {
    result_.installedFiles++;
    if (observer_.installed)
      observer_.installed(file);
  }

  void NotInstalled(platform::OsError failure) {
    result_.failures.push_back(std::move(failure));
    result_.filesNotInstalled++;
  }

  const UpdatePlan& plan_;
  const ApplyProgress& progress_;
  const ApplyObserver& observer_;
  const uint64_t total_;
  uint64_t done_ = 0;
  std::vector<bool> moved_;
  std::vector<std::string> failedFolders_;
  ApplyResult result_;
};

}  // namespace

ApplyResult ApplyUpdatePlan(const UpdatePlan& plan, const ApplyProgress& progress,
                            const ApplyObserver& observer) {
  return Applier(plan, progress, observer).Run();
}
