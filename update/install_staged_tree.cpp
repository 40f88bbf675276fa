#include "update/install_staged_tree.h"

#include <unordered_map>

#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/path.h"
#include "update/staging_folder.h"

namespace {

// A package folder of this name stands for the folder that holds it.
constexpr const char kRootFolderName[] = "root";

bool IsDots(const std::string& name) {
  return name == "." || name == "..";
}

// Files below the top-level folder "Screens", or below "Screens" inside the
// top-level folder "System", are screen files. Names match exactly.
bool IsScreensFile(const FileNode* file) {
  std::vector<const FileNode*> chain = NodeChain(file->parent);
  if (!chain.empty() && chain[0]->name == "Screens")
    return true;
  return chain.size() >= 2 && chain[0]->name == "System" && chain[1]->name == "Screens";
}

// The leading "[...]" of a folder name, or empty if it has none.
std::string BracketTag(const std::string& name) {
  if (name.empty() || name[0] != '[')
    return std::string();
  std::string::size_type close = name.find(']');
  if (close == std::string::npos)
    return std::string();
  return name.substr(0, close + 1);
}

// The first folder of `parentPath` whose name begins with `tag`, or empty.
std::string FindTaggedFolder(const std::string& parentPath, const std::string& tag) {
  platform::DirectorySearch search;
  if (!search.Start(parentPath + tag + "*.*"))
    return std::string();
  platform::DirEntry entry;
  while (search.Next(&entry)) {
    if (entry.isDirectory && !IsDots(entry.name))
      return entry.name;
  }
  return std::string();
}

// Creates `folder` unless it is there already; a folder that cannot be made
// shows up as the failure of the files that were to go into it.
void MakeFolder(const std::string& folder) {
  platform::CreateFolder(folder);
}

class StagedTreeInstaller {
 public:
  StagedTreeInstaller(const std::string& installPath, int32_t screenPathMode,
                      StepProgress* progress)
      : installPath_(installPath),
        stagingFolder_(StagingFolderPath(installPath)),
        screensByTag_(screenPathMode == 1),
        progress_(progress) {}

  void InstallChain(FileNode* first) {
    for (FileNode* node = first; node != nullptr; node = node->nextSibling) {
      if (node->firstChild != nullptr && !MoveWholeFolder(node))
        InstallChain(node->firstChild);
      if (!IsDots(node->name) && node->isDirectory == 0)
        InstallFile(node);
      Step();
    }
    // Everything staged in this chain's folder has now been installed or
    // deleted, so the folder is empty unless a staged file could not be
    // deleted. Trying it once here, rather than after every file, spares a
    // failing removal per file and leaves the same folders behind.
    if (first != nullptr && first->parent != nullptr)
      PruneStagedFolders(first->parent);
  }

  InstallResult TakeResult() { return std::move(result_); }

 private:
  enum class Outcome { kMoved, kCopied, kFailed };

  void Step() {
    if (progress_ != nullptr)
      progress_->Step();
  }

  // The node's folder in the staging folder, ending in a separator.
  std::string StagedFolder(const FileNode* node) const {
    return stagingFolder_ + NodeRelativePath(node);
  }

  // A staged folder whose place in the installation is still free is moved
  // there as a whole: one rename instead of one per file and a removal of the
  // emptied staged folder, with the same files in the same places. Only
  // folders whose files all go to their places by name qualify. False (and
  // nothing changed) when the folder has to be installed file by file.
  bool MoveWholeFolder(const FileNode* folder) {
    if (IsDots(folder->name) || folder->isDirectory == 0 || !PlacedByName(folder))
      return false;
    std::string staged = StagedFolder(folder);
    staged.pop_back();
    // A folder with no file anywhere below it was never staged; walking it
    // installs nothing and creates nothing, as it should.
    if (platform::GetPathKind(staged) != platform::PathKind::kFolder)
      return false;
    const std::string target = TargetFolder(folder->parent) + folder->name;
    if (platform::GetPathKind(target) != platform::PathKind::kMissing)
      return false;
    // On the same volume this renames the folder; a target that appeared in
    // the meantime, or another volume, makes it fail without changing anything.
    if (!platform::MoveFileOver(staged, target))
      return false;
    CountMoved(folder->firstChild);
    return true;
  }

  // Files below a folder with the "root" rule or below the Screens folders
  // when they are placed by tag do not keep their relative place.
  bool PlacedByName(const FileNode* folder) const {
    if (screensByTag_) {
      const FileNode* top = folder;
      while (top->parent != nullptr && top->parent->parent != nullptr)
        top = top->parent;
      if (top->name == "Screens" || top->name == "System")
        return false;
    }
    return !HoldsRootFolder(folder);
  }

  static bool HoldsRootFolder(const FileNode* folder) {
    if (folder->name == kRootFolderName)
      return true;
    for (const FileNode* child = folder->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->firstChild != nullptr && HoldsRootFolder(child))
        return true;
    }
    return false;
  }

  // Progress and counts for a chain that went in with its folder, as if its
  // nodes had been visited one by one.
  void CountMoved(const FileNode* first) {
    for (const FileNode* node = first; node != nullptr; node = node->nextSibling) {
      if (node->firstChild != nullptr)
        CountMoved(node->firstChild);
      if (!IsDots(node->name) && node->isDirectory == 0)
        result_.installedFiles++;
      Step();
    }
  }

  void InstallFile(const FileNode* file) {
    const std::string source = StagedFolderOf(file->parent) + file->name;
    const bool byTag = screensByTag_ && IsScreensFile(file);
    const std::string targetFolder =
        byTag ? ScreensFolder(file->parent) : TargetFolder(file->parent);
    const std::string target = targetFolder + file->name;

    const Outcome outcome = MoveOrCopy(source, target);
    if (outcome != Outcome::kFailed)
      result_.installedFiles++;
    // The staged copy goes whether or not it was installed: a file that could
    // not be installed is reported, and leaving it would keep the staging
    // folder from being removed.
    if (outcome != Outcome::kMoved)
      platform::RemoveFile(source);
  }

  // A rename is the fast way in on the same volume. When it fails for any
  // reason but a read-only target (another volume, for one), copying gives
  // the same outcome; a read-only target is never replaced.
  Outcome MoveOrCopy(const std::string& source, const std::string& target) {
    if (platform::MoveFileOver(source, target))
      return Outcome::kMoved;
    platform::OsError moveError = platform::MakeOsError("install", target);
    if (platform::IsReadOnly(target)) {
      result_.failures.push_back(std::move(moveError));
      return Outcome::kFailed;
    }
    if (platform::CopyFileTo(source, target, false))
      return Outcome::kCopied;
    result_.failures.push_back(platform::MakeOsError("install", target));
    return Outcome::kFailed;
  }

  // Files of one folder follow each other in the chain, so the staged folder
  // of the last parent is kept rather than formed again for every file.
  const std::string& StagedFolderOf(const FileNode* parent) {
    if (parent != lastParent_) {
      lastParent_ = parent;
      lastStagedFolder_ = StagedFolder(parent);
    }
    return lastStagedFolder_;
  }

  // The node's folder in the installation (ending in a separator), every
  // level created from the top down. A folder named "root" adds no level of
  // its own: its contents belong in the folder that holds it.
  std::string TargetFolder(const FileNode* node) { return InstalledFolder(node, false); }

  // The installation folder for the folder that directly holds a Screens
  // file: an existing folder of the installation that begins with the same
  // bracket tag wins over the staged name, which is created only when no such
  // folder exists. A name beginning with "[" without a "]" has no tag.
  std::string ScreensFolder(const FileNode* node) { return InstalledFolder(node, true); }

  // Each folder is worked out, and created, once per run rather than once for
  // every file that goes into it; the levels above it follow the ordinary
  // placement either way.
  std::string InstalledFolder(const FileNode* node, bool byTag) {
    if (node->parent == nullptr)
      return installPath_ + platform::kPathSeparatorText;
    std::unordered_map<const FileNode*, std::string>& known = byTag ? screens_ : ordinary_;
    auto found = known.find(node);
    if (found != known.end())
      return found->second;
    const std::string parentPath = TargetFolder(node->parent);
    std::string folder;
    if (node->name == kRootFolderName) {
      folder = parentPath + platform::kPathSeparatorText;
    } else {
      const std::string tag = byTag ? BracketTag(node->name) : std::string();
      const std::string existing = tag.empty() ? std::string() : FindTaggedFolder(parentPath, tag);
      if (!existing.empty()) {
        folder = parentPath + existing + platform::kPathSeparatorText;
      } else {
        folder = parentPath + node->name + platform::kPathSeparatorText;
        MakeFolder(folder);
      }
    }
    known.emplace(node, folder);
    return folder;
  }

  // Removes the node's staged folder and then those of its ancestors as long
  // as they are empty. The staging folder itself is never removed here.
  void PruneStagedFolders(const FileNode* node) {
    for (const FileNode* level = node; level != nullptr && level->parent != nullptr;
         level = level->parent) {
      const std::string folder = StagedFolder(level);
      if (platform::RemoveFolder(folder))
        continue;
      // A folder that is still there holds something, and so every folder
      // above it does too: trying those would only fail again.
      if (platform::GetPathKind(folder) != platform::PathKind::kMissing)
        return;
    }
  }

  const std::string installPath_;
  const std::string stagingFolder_;
  const bool screensByTag_;
  StepProgress* progress_;
  // Installation folders worked out in this run, by tree node.
  std::unordered_map<const FileNode*, std::string> ordinary_;
  std::unordered_map<const FileNode*, std::string> screens_;
  InstallResult result_;
  const FileNode* lastParent_ = nullptr;
  std::string lastStagedFolder_;
};

}  // namespace

InstallResult InstallStagedTree(FileNode* firstNode, const std::string& installPath,
                                int32_t screenPathMode, StepProgress* progress) {
  StagedTreeInstaller installer(installPath, screenPathMode, progress);
  installer.InstallChain(firstNode);
  return installer.TakeResult();
}
