#include "update/update_plan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "package/bare_name.h"
#include "package/removal_items.h"
#include "package/staging_layout.h"
#include "platform/ascii_case.h"
#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/path.h"

namespace {

using platform::Join;
using platform::kLongestPath;
using platform::kPathSeparator;
using platform::PathKind;

// A package folder of this name adds no level of its own: its contents
// belong in the folder that holds it.
constexpr const char kRootFolderName[] = "root";

// An installed folder is listed this many levels down at most when the plan
// looks whether a package folder can take its place whole; a deeper one
// keeps its files replaced one by one. It bounds the folders held open at
// once, whatever depth an installation has.
constexpr int kDeepestReplacedFolder = 64;

// Two paths with one key name one entry: on Windows, letter case and
// trailing dots and spaces of each level do not count.
std::string Key(const std::string& path) {
  if (!platform::kNamesIgnoreCase)
    return path;
  std::string key;
  std::string level;
  for (char c : path + kPathSeparator) {
    if (c == kPathSeparator) {
      key += EntryKey(level);
      key += kPathSeparator;
      level.clear();
    } else {
      level += c;
    }
  }
  key.pop_back();
  return key;
}

bool IsDots(const std::string& name) {
  return name == "." || name == "..";
}

bool IsFile(const FileNode* node) {
  return node->isDirectory == 0 && !IsDots(node->name);
}

// The leading "[...]" of a folder name, or empty if it has none.
std::string BracketTag(const std::string& name) {
  if (name.empty() || name[0] != '[')
    return std::string();
  std::string::size_type close = name.find(']');
  return close == std::string::npos ? std::string() : name.substr(0, close + 1);
}

bool BeginsWith(const std::string& name, const std::string& tag) {
  return name.size() >= tag.size() && platform::EqualsIgnoringCase(name.substr(0, tag.size()), tag);
}

// Files below the top-level folder "Screens", or below "Screens" inside the
// top-level folder "System", are screen files. Names match exactly.
bool IsScreensFile(const FileNode* file) {
  std::vector<const FileNode*> chain = NodeChain(file->parent);
  if (!chain.empty() && chain[0]->name == "Screens")
    return true;
  return chain.size() >= 2 && chain[0]->name == "System" && chain[1]->name == "Screens";
}

// The installation as the plan will leave it, as far as the plan has got:
// what is on disk, less what the removals take, plus the folders the plan
// creates. Entries on disk are looked up by their exact names and reported
// with the names the system gives them. Paths are relative to the
// installation, "" standing for the installation itself.
class FutureInstallation {
 public:
  struct Found {
    PathKind kind = PathKind::kMissing;
    std::string name;
    // A regular file's permission bits, where the look-up read them.
    uint32_t mode = platform::kUnknownMode;
  };

  explicit FutureInstallation(const UpdatePlan& plan) : plan_(plan) {}

  bool Look(const std::string& folder, const std::string& name, Found* found,
            platform::OsError* error) const {
    const std::string path = Join(folder, name);
    auto created = created_.find(Key(path));
    if (created != created_.end()) {
      *found = {PathKind::kFolder, created->second};
      return true;
    }
    platform::DirEntry entry;
    switch (platform::LookUpEntry(plan_.FullPath(folder), name, &entry)) {
      case platform::Lookup::kFailed:
        *error = platform::MakeOsError("look up", plan_.FullPath(path));
        return false;
      case platform::Lookup::kMissing:
        *found = {PathKind::kMissing, name};
        return true;
      case platform::Lookup::kFound:
        break;
    }
    if (IsRemoved(Join(folder, entry.name))) {
      *found = {PathKind::kMissing, name};
      return true;
    }
    const PathKind kind = entry.isLink        ? PathKind::kLink
                          : entry.isDirectory ? PathKind::kFolder
                                              : PathKind::kFile;
    *found = {kind, entry.name, entry.mode};
    return true;
  }

  void Remove(const std::string& path) { removed_.insert(Key(path)); }

  // Removed by a removal: the path itself or a folder above it.
  bool IsRemoved(const std::string& path) const {
    if (removed_.empty())
      return false;
    const std::string key = Key(path);
    for (size_t at = 1; at <= key.size(); ++at) {
      if ((at == key.size() || key[at] == kPathSeparator) && removed_.count(key.substr(0, at)) != 0)
        return true;
    }
    return false;
  }

  void Create(const std::string& folder, const std::string& name) {
    created_[Key(Join(folder, name))] = name;
    createdIn_[Key(folder)].push_back(name);
  }

  bool IsCreated(const std::string& path) const { return created_.count(Key(path)) != 0; }

  // The name of the first folder in `folder` whose name begins with `tag`,
  // taken literally and without regard to letter case, or empty. Links are
  // passed over: they are not folders of the installation.
  bool FindTagged(const std::string& folder, const std::string& tag, std::string* name,
                  platform::OsError* error) const {
    name->clear();
    if (!IsCreated(folder)) {
      // The folder is there: a listing that fails is an error, not "no
      // folder with that tag", which would put the files beside the folder
      // they belong in.
      platform::DirectorySearch search;
      if (!search.Start(Join(plan_.FullPath(folder), "*"))) {
        *error = platform::MakeOsError("list folder", plan_.FullPath(folder));
        return false;
      }
      platform::DirEntry entry;
      while (search.Next(&entry)) {
        if (!entry.isDirectory || entry.isLink || IsDots(entry.name))
          continue;
        if (BeginsWith(entry.name, tag) && !IsRemoved(Join(folder, entry.name))) {
          *name = entry.name;
          return true;
        }
      }
    }
    auto made = createdIn_.find(Key(folder));
    if (made != createdIn_.end()) {
      for (const std::string& candidate : made->second) {
        if (BeginsWith(candidate, tag)) {
          *name = candidate;
          return true;
        }
      }
    }
    return true;
  }

 private:
  const UpdatePlan& plan_;
  std::unordered_set<std::string> removed_;
  std::unordered_map<std::string, std::string> created_;
  std::unordered_map<std::string, std::vector<std::string>> createdIn_;
};

class Planner {
 public:
  Planner(const std::string& installPath, bool screensByTag, UpdatePlan* plan, PlanRefusal* refusal,
          const std::function<bool()>& stopRequested)
      : installPath_(installPath),
        stagedTree_(StagingPlacesRelative().tree),
        screensByTag_(screensByTag),
        plan_(plan),
        refusal_(refusal),
        stopRequested_(stopRequested),
        future_(*plan) {
    plan_->installPath = installPath;
  }

  bool PlanRemovals(const std::string& list) {
    std::vector<RemovalItem> items;
    platform::OsError fault;
    if (!ParseRemovalList(list, &items, &fault)) {
      return Refuse(PlanCause::kRemovalListDamaged, std::move(fault));
    }
    for (const RemovalItem& item : items) {
      if (Stopped())
        return false;
      if (!(item.WholeInstallation() ? PlanWholeInstallation(item) : PlanItem(item)))
        return false;
    }
    return true;
  }

  // Makes room at once for what a tree of `records` records can put in the
  // plan, so that the plan's file list is not copied over as it grows and
  // the set of places taken is not rehashed again and again.
  void Expect(uint64_t records) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(records, kMostTableRecords));
    plan_->files.reserve(count);
    taken_.reserve(count);
  }

  // Walks the tree in the order of installation: a folder's contents before
  // the folder itself and its later siblings. The walk keeps its own stack,
  // so that no depth of the tree can exhaust the thread's.
  bool PlanFiles(FileNode* first) {
    struct Frame {
      FileNode* node;
      bool contentsDone;
    };
    std::vector<Frame> pending;
    if (first != nullptr)
      pending.push_back({first, false});
    while (!pending.empty()) {
      Frame& frame = pending.back();
      FileNode* node = frame.node;
      if (node == nullptr) {
        pending.pop_back();
        continue;
      }
      if (!frame.contentsDone) {
        frame.contentsDone = true;
        if (node->firstChild != nullptr) {
          bool moved = false;
          if (!PlanWholeFolder(node, &moved))
            return false;
          if (!moved) {
            pending.push_back({node->firstChild, false});
            continue;
          }
        }
      }
      if (IsFile(node) && (Stopped() || !PlanFile(node)))
        return false;
      frame.node = node->nextSibling;
      frame.contentsDone = false;
    }
    return true;
  }

 private:
  // A stop asked for ends the planning between two entries; checking costs a
  // load of the flag, next to a lookup on disk for most entries.
  bool Stopped() {
    if (!stopRequested_ || !stopRequested_())
      return false;
    Refuse(PlanCause::kStopped,
           platform::MakeTextError("update", installPath_, "stopped at the user's request"));
    return true;
  }

  bool Refuse(PlanCause cause, platform::OsError reason, const std::string& item = {}) {
    refusal_->cause = cause;
    refusal_->item = item;
    refusal_->reason = std::move(reason);
    return false;
  }

  // Refuses the plan for what it would do at `path`, which is relative to
  // the installation; `detail`, which names it in full, is for the failure's
  // record.
  bool RefuseAt(PlanCause cause, const std::string& path, const std::string& detail,
                const std::string& item = {}) {
    return Refuse(cause, platform::MakeTextError("plan", plan_->FullPath(path), detail), item);
  }

  // A path of the installation as people read it: in full, in quotes.
  std::string Quoted(const std::string& relative) const {
    return "'" + plan_->FullPath(relative) + "'";
  }

  bool SystemError(platform::OsError error) {
    return Refuse(PlanCause::kSystemFailed, std::move(error));
  }

  // --- removals -------------------------------------------------------------

  void AddRemoval(PlannedRemoval::Kind kind, const std::string& path, const std::string& item) {
    plan_->removals.push_back({kind, path, item});
    future_.Remove(path);
    removalsIn_.insert(Key(path));
    for (std::string folder = platform::Parent(path); !folder.empty();
         folder = platform::Parent(folder)) {
      if (!removalsIn_.insert(Key(folder)).second)
        break;
    }
  }

  // Everything in the installation but the staging folder.
  bool PlanWholeInstallation(const RemovalItem& item) {
    if (plan_->wholeRemovalItem.empty())
      plan_->wholeRemovalItem = item.text;
    platform::DirectorySearch search;
    if (!search.Start(Join(installPath_, "*")))
      return SystemError(platform::MakeOsError("list folder", installPath_));
    platform::DirEntry entry;
    std::vector<platform::DirEntry> entries;
    while (search.Next(&entry)) {
      if (!IsDots(entry.name) && !NamesStagingFolder(entry.name))
        entries.push_back(entry);
    }
    for (const platform::DirEntry& found : entries) {
      const std::string& path = found.name;
      if (future_.IsRemoved(path))
        continue;
      AddRemoval(found.isLink        ? PlannedRemoval::Kind::kLink
                 : found.isDirectory ? PlannedRemoval::Kind::kFolderTree
                                     : PlannedRemoval::Kind::kFile,
                 path, item.text);
    }
    return true;
  }

  // One item, resolved level by level without passing through a link.
  bool PlanItem(const RemovalItem& item) {
    std::string folder;
    for (size_t i = 0; i < item.levels.size(); ++i) {
      FutureInstallation::Found found;
      platform::OsError error;
      if (!future_.Look(folder, item.levels[i], &found, &error))
        return SystemError(std::move(error));
      // Nothing there: the item names nothing and removes nothing.
      if (found.kind == PathKind::kMissing)
        return true;
      const std::string path = Join(folder, found.name);
      // Another name of the staging folder (a short name on Windows).
      if (i == 0 && NamesStagingFolder(found.name)) {
        return RefuseAt(PlanCause::kRemovalNamesStagingFolder, path,
                        "the removal item '" + item.text + "' names the staging folder", item.text);
      }
      const bool last = i + 1 == item.levels.size();
      if (!last) {
        if (found.kind == PathKind::kLink) {
          return RefuseAt(PlanCause::kRemovalThroughLink, path,
                          "the removal item '" + item.text + "' passes through " + Quoted(path) +
                              ", which is a link; the update does not follow links",
                          item.text);
        }
        if (found.kind == PathKind::kFile)
          return true;
        folder = path;
        continue;
      }
      // The item itself: a link goes as a link; a folder named without the
      // folder marker, or a file named with it, is not what the item asks
      // for and stays.
      if (found.kind == PathKind::kLink) {
        AddRemoval(PlannedRemoval::Kind::kLink, path, item.text);
      } else if (item.folder && found.kind == PathKind::kFolder) {
        AddRemoval(PlannedRemoval::Kind::kFolderTree, path, item.text);
      } else if (!item.folder && found.kind == PathKind::kFile) {
        AddRemoval(PlannedRemoval::Kind::kFile, path, item.text);
      }
    }
    return true;
  }

  // --- folders --------------------------------------------------------------

  // The system's limit holds for the whole path, the installation's own
  // included.
  bool CheckLength(const std::string& path) {
    if (platform::SystemPathLength(plan_->FullPath(path)) <= kLongestPath)
      return true;
    refusal_->longestPath = kLongestPath;
    return RefuseAt(PlanCause::kPathTooLong, path,
                    "the path " + Quoted(path) + " is longer than the " +
                        std::to_string(kLongestPath) + " characters the system allows");
  }

  // What `name` in `folder` will be, once its path is known to fit.
  bool LookAt(const std::string& folder, const std::string& name,
              FutureInstallation::Found* found) {
    if (!CheckLength(Join(folder, name)))
      return false;
    platform::OsError error;
    return future_.Look(folder, name, found, &error) || SystemError(std::move(error));
  }

  // Claims `path` for one file or folder of the package.
  bool Claim(const std::string& path) {
    if (taken_.insert(Key(path)).second)
      return true;
    return RefuseAt(PlanCause::kTwoEntriesInOnePlace, path,
                    "two entries of the package land at " + Quoted(path));
  }

  // The installation folder for `name` inside `parent`: an existing folder,
  // or one the plan creates. A file or link in its place stops the plan.
  bool ResolveLevel(const std::string& parent, const std::string& name, std::string* path) {
    FutureInstallation::Found found;
    if (!LookAt(parent, name, &found))
      return false;
    *path = Join(parent, found.name);
    if (parent.empty() && NamesStagingFolder(found.name))
      return RefuseAt(PlanCause::kReachesStagingFolder, *path,
                      "the package reaches into the staging folder");
    switch (found.kind) {
      case PathKind::kFolder:
        return true;
      case PathKind::kLink:
        return RefuseAt(PlanCause::kWritesThroughLink, *path,
                        Quoted(*path) + " is a link; the update does not write through links");
      case PathKind::kFile:
        return RefuseAt(PlanCause::kFileWhereFolderGoes, *path,
                        "a file stands where the package needs the folder " + Quoted(*path));
      case PathKind::kMissing:
        break;
    }
    if (!Claim(*path))
      return false;
    future_.Create(parent, name);
    plan_->folders.push_back({*path, std::string(), false, {}});
    Occupy(*path);
    return true;
  }

  // The node's folder in the installation, every level resolved from the
  // top down once per plan. A folder named "root" adds no level.
  bool TargetFolder(const FileNode* node, std::string* path) {
    auto known = ordinary_.find(node);
    if (known != ordinary_.end()) {
      *path = known->second;
      return true;
    }
    std::vector<const FileNode*> chain = NodeChain(node);
    size_t start = chain.size();
    std::string folder;
    while (start > 0) {
      auto above = ordinary_.find(chain[start - 1]);
      if (above != ordinary_.end()) {
        folder = above->second;
        break;
      }
      --start;
    }
    for (size_t i = start; i < chain.size(); ++i) {
      if (chain[i]->name != kRootFolderName) {
        std::string level;
        if (!ResolveLevel(folder, chain[i]->name, &level))
          return false;
        folder = std::move(level);
      }
      ordinary_.emplace(chain[i], folder);
    }
    *path = folder;
    return true;
  }

  // The folder that directly holds a Screens file, placed by its bracket
  // tag: an existing folder (or one this plan creates) that begins with the
  // same tag wins over the staged name. Folders above it are placed by name.
  bool ScreensFolder(const FileNode* node, std::string* path) {
    auto known = screens_.find(node);
    if (known != screens_.end()) {
      *path = known->second;
      return true;
    }
    std::string parent;
    if (node->parent == nullptr) {
      path->clear();
      return true;
    }
    if (!TargetFolder(node->parent, &parent))
      return false;
    if (node->name == kRootFolderName) {
      *path = parent;
    } else {
      const std::string tag = BracketTag(node->name);
      std::string existing;
      platform::OsError error;
      if (!tag.empty() && !future_.FindTagged(parent, tag, &existing, &error))
        return SystemError(std::move(error));
      if (!existing.empty()) {
        *path = Join(parent, existing);
      } else if (!ResolveLevel(parent, node->name, path)) {
        return false;
      }
    }
    screens_.emplace(node, *path);
    return true;
  }

  // --- files ----------------------------------------------------------------

  std::string StagedPath(const FileNode* node) const {
    return Join(stagedTree_, NodeRelativePath(node));
  }

  bool PlanFile(const FileNode* file) {
    std::string folder;
    const bool byTag = screensByTag_ && IsScreensFile(file);
    if (!(byTag ? ScreensFolder(file->parent, &folder) : TargetFolder(file->parent, &folder)))
      return false;
    FutureInstallation::Found found;
    if (!LookAt(folder, file->name, &found))
      return false;
    const std::string target = Join(folder, found.name);
    if (folder.empty() && NamesStagingFolder(found.name))
      return RefuseAt(PlanCause::kReachesStagingFolder, target,
                      "the package reaches into the staging folder");
    if (found.kind == PathKind::kFolder) {
      return RefuseAt(PlanCause::kFolderWhereFileGoes, target,
                      "a folder stands where the package puts the file " + Quoted(target));
    }
    if (!Claim(target))
      return false;
    // A link in the file's place is replaced as a link, never written
    // through; only a file's permissions are kept.
    plan_->files.push_back({StagedPath(file), target, found.kind == PathKind::kFile,
                            found.kind == PathKind::kLink, -1, file->size,
                            found.kind == PathKind::kFile ? found.mode : platform::kUnknownMode});
    Occupy(target);
    return true;
  }

  // A folder whose place in the installation is free (after the removals)
  // comes in whole: one rename instead of one per file, with the same files
  // in the same places. One whose installed folder it replaces entry for
  // entry takes that folder's place whole: two renames instead of two per
  // file (see Replaceable). Only folders whose files all go to their places
  // by name qualify, and only those that hold a file somewhere (no other
  // folder is staged or created).
  bool PlanWholeFolder(const FileNode* folder, bool* moved) {
    *moved = false;
    if (!IsMovable(folder))
      return true;
    std::string parent;
    if (!TargetFolder(folder->parent, &parent))
      return false;
    FutureInstallation::Found found;
    if (!LookAt(parent, folder->name, &found))
      return false;
    const std::string target = Join(parent, found.name);
    const bool replaces = found.kind == PathKind::kFolder;
    if (found.kind != PathKind::kMissing && !replaces)
      return true;
    if (parent.empty() && NamesStagingFolder(found.name))
      return RefuseAt(PlanCause::kReachesStagingFolder, target,
                      "the package reaches into the staging folder");
    if (replaces && !Replaceable(folder, target))
      return true;
    if (!Claim(target))
      return false;
    if (!replaces)
      future_.Create(parent, folder->name);
    const int64_t index = static_cast<int64_t>(plan_->folders.size());
    plan_->folders.push_back({target, StagedPath(folder), replaces, {}});
    Occupy(target);
    *moved = true;
    return PlanFilesOfMovedFolder(folder, target, index);
  }

  // Marks `path` and every folder above it as holding something that the
  // plan puts there or makes: an installed folder there or above can no
  // longer be moved aside whole.
  void Occupy(const std::string& path) {
    occupied_.insert(Key(path));
    for (std::string folder = platform::Parent(path); !folder.empty();
         folder = platform::Parent(folder)) {
      if (!occupied_.insert(Key(folder)).second)
        break;
    }
  }

  // Whether the installed folder at `target` (reached by the plan's
  // look-ups, through no link) can be moved aside whole for the staged
  // `folder`: nothing the plan has placed so far lies in it, no removal
  // touches it, it is not a folder that a folder moved in whole brings, and
  // everything in it is replaced (see Replaces). A folder that cannot be
  // opened or listed keeps its files replaced one by one, which meet the
  // failure themselves.
  bool Replaceable(const FileNode* folder, const std::string& target) {
    const std::string key = Key(target);
    if (occupied_.count(key) != 0 || removalsIn_.count(key) != 0 || future_.IsCreated(target))
      return false;
    if (!installation_.IsOpen() && !installation_.Open(installPath_))
      return false;
    platform::FolderHandle installed;
    platform::FolderHandle staged;
    return installation_.OpenFolder(target, &installed) &&
           installation_.OpenFolder(StagedPath(folder), &staged) &&
           Replaces(folder, installed, staged, 0);
  }

  // Whether the staged `folder` (open as `staged`) replaces the installed
  // folder open as `installed` entry for entry: both agree in what the
  // system keeps on a folder itself, and every entry of the installed one
  // is a regular file for which the package has a file of exactly that
  // name, or a folder for which it has a folder of that name that replaces
  // it in turn. Worked out once per package folder, each installed folder
  // listed once; the modes of the installed files are kept for the plan.
  // A sub-folder is looked at even once the answer is no, so that it can
  // take its own installed folder's place when its parent cannot.
  bool Replaces(const FileNode* folder, const platform::FolderHandle& installed,
                const platform::FolderHandle& staged, int depth) {
    auto known = installed_.find(folder);
    if (known != installed_.end())
      return known->second.replaceable;
    InstalledFolder& found = installed_[folder];
    bool same = false;
    std::vector<platform::ListedEntry> entries;
    if (!installed.SameFolderState(staged, &same) || !same || !installed.ListInDetail(&entries))
      return false;
    std::unordered_map<std::string, const FileNode*> children;
    for (const FileNode* child = folder->firstChild; child != nullptr; child = child->nextSibling) {
      if (!IsDots(child->name))
        children.emplace(Key(child->name), child);
    }
    bool replaceable = true;
    for (const platform::ListedEntry& entry : entries) {
      auto match = children.find(Key(entry.name));
      // The same name exactly: letter case that differs would change an
      // installed name that replacing the file alone keeps.
      const FileNode* child = match == children.end() ? nullptr : match->second;
      if (child == nullptr || child->name != entry.name) {
        replaceable = false;
      } else if (entry.kind == PathKind::kFile && child->isDirectory == 0) {
        found.fileModes.emplace(entry.name, entry.mode);
      } else if (entry.kind == PathKind::kFolder && child->isDirectory != 0 &&
                 depth < kDeepestReplacedFolder) {
        platform::FolderHandle installedChild;
        platform::FolderHandle stagedChild;
        replaceable = installed.OpenFolder(entry.name, &installedChild) &&
                      staged.OpenFolder(child->name, &stagedChild) &&
                      Replaces(child, installedChild, stagedChild, depth + 1) && replaceable;
      } else {
        // A link, a pipe or device, an entry of the other kind, or a folder
        // too deep to look into.
        replaceable = false;
      }
    }
    // `found` is still this folder's entry: entries of an unordered map stay
    // where they are as others are added.
    found.replaceable = replaceable;
    return replaceable;
  }

  // A folder qualifies for a move in whole when it holds a file somewhere,
  // holds no folder named "root" (whose files go elsewhere), and does not
  // lie where Screens files are placed by tag.
  bool IsMovable(const FileNode* folder) const {
    if (folder->isDirectory == 0 || IsDots(folder->name) || folder->name == kRootFolderName)
      return false;
    if (screensByTag_) {
      const FileNode* top = folder;
      while (top->parent != nullptr && top->parent->parent != nullptr)
        top = top->parent;
      if (top->name == "Screens" || top->name == "System")
        return false;
    }
    bool holdsFile = false;
    std::vector<const FileNode*> pending{folder->firstChild};
    while (!pending.empty()) {
      const FileNode* node = pending.back();
      pending.pop_back();
      if (node == nullptr)
        continue;
      if (node->isDirectory != 0 && node->name == kRootFolderName)
        return false;
      holdsFile = holdsFile || IsFile(node);
      pending.push_back(node->nextSibling);
      pending.push_back(node->firstChild);
    }
    return holdsFile;
  }

  // Lists the files that come in with a folder moved whole, at the places
  // the move gives them, and marks its folders as there. Where the folder
  // takes an installed one's place, the files and folders it replaces are
  // noted as such, as the listing found them.
  bool PlanFilesOfMovedFolder(const FileNode* folder, const std::string& target, int64_t index) {
    PlannedFolder& planned = plan_->folders[static_cast<size_t>(index)];
    // What the listing found in the installed folder that `node` replaces,
    // if it replaces one.
    auto installedFor = [&](const FileNode* node) -> const InstalledFolder* {
      if (!planned.replaces)
        return nullptr;
      auto found = installed_.find(node);
      return found == installed_.end() ? nullptr : &found->second;
    };
    std::vector<std::pair<const FileNode*, std::string>> pending{{folder->firstChild, target}};
    while (!pending.empty()) {
      auto [node, parent] = pending.back();
      pending.pop_back();
      if (node == nullptr)
        continue;
      pending.emplace_back(node->nextSibling, parent);
      if (IsDots(node->name))
        continue;
      const std::string path = Join(parent, node->name);
      if (Stopped() || !CheckLength(path) || !Claim(path))
        return false;
      if (node->isDirectory != 0) {
        future_.Create(parent, node->name);
        pending.emplace_back(node->firstChild, path);
        if (installedFor(node) != nullptr)
          planned.replacedFolders.push_back(path);
        continue;
      }
      PlannedFile file{StagedPath(node), path, false, false, index, node->size};
      if (const InstalledFolder* installed = installedFor(node->parent)) {
        auto found = installed->fileModes.find(node->name);
        if (found != installed->fileModes.end()) {
          file.replaces = true;
          file.replacedMode = found->second;
        }
      }
      plan_->files.push_back(std::move(file));
    }
    return true;
  }

  const std::string installPath_;
  // The staged tree, relative to the installation.
  const std::string stagedTree_;
  const bool screensByTag_;
  UpdatePlan* plan_;
  PlanRefusal* refusal_;
  const std::function<bool()>& stopRequested_;
  FutureInstallation future_;
  // Installation folders worked out so far, by tree node.
  std::unordered_map<const FileNode*, std::string> ordinary_;
  std::unordered_map<const FileNode*, std::string> screens_;
  // Every place a file or a created folder of the package takes.
  std::unordered_set<std::string> taken_;
  // What an installed folder holds, by the package folder that would take
  // its place whole.
  struct InstalledFolder {
    bool replaceable = false;
    // The installed files by name, with their modes.
    std::unordered_map<std::string, uint32_t> fileModes;
  };
  std::unordered_map<const FileNode*, InstalledFolder> installed_;
  // The installation, opened when an installed folder is first listed.
  platform::FolderHandle installation_;
  // Keys of every place the plan has put something so far (not counting the
  // files that come with a folder moved in whole), and of every folder above
  // one.
  std::unordered_set<std::string> occupied_;
  // Keys of every item removed, and of every folder above one.
  std::unordered_set<std::string> removalsIn_;
};

}  // namespace

std::string UpdatePlan::FullPath(const std::string& relative) const {
  return platform::Join(installPath, relative);
}

bool MakeUpdatePlan(const FileTree& tree, const std::string& installPath,
                    const std::string& removalList, int32_t screenPathMode, UpdatePlan* plan,
                    PlanRefusal* refusal, const std::function<bool()>& stopRequested) {
  *plan = UpdatePlan();
  Planner planner(installPath, screenPathMode == 1, plan, refusal, stopRequested);
  planner.Expect(tree.recordsRead);
  if (!planner.PlanRemovals(removalList) || !planner.PlanFiles(tree.First())) {
    *plan = UpdatePlan();
    return false;
  }
  return true;
}
