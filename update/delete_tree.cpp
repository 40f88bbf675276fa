#include "update/delete_tree.h"

#include <utility>
#include <vector>

#include "platform/path.h"

namespace {

using platform::FolderEntry;
using platform::FolderHandle;
using platform::PathKind;

// Folders held open at once while a tree is removed. A deeper tree is still
// removed: the folders further up are let go, and entered again by name
// from the deepest one still held when the walk comes back to them, each
// level without following a link, so the walk never leaves the tree.
constexpr size_t kHeldLevels = 32;

class Remover {
 public:
  Remover(std::vector<platform::OsError>* failures, size_t* removed)
      : failures_(failures), removed_(removed) {}

  bool ok() const { return ok_; }

  void Remove(const FolderHandle& parent, const std::string& name) {
    PathKind kind = PathKind::kMissing;
    if (!parent.Look(name, &kind))
      return Fail("find", parent, name);
    if (kind == PathKind::kMissing)
      return;
    if (kind != PathKind::kFolder) {
      if (parent.RemoveFile(name))
        Count();
      else
        CheckGone("delete", parent, name);
      return;
    }
    RemoveFolderTree(parent, name);
  }

 private:
  // One folder of the walk: its name in the folder above, its handle while
  // held, and the sub-folders still to be removed once it has been listed.
  struct Level {
    std::string name;
    FolderHandle folder;
    bool listed = false;
    std::vector<std::string> subfolders;
  };

  // Removes the folder `name` of `parent` and everything below it, depth
  // first, with a stack of its own so that no depth of folders can exhaust
  // the thread's.
  void RemoveFolderTree(const FolderHandle& parent, const std::string& name) {
    std::vector<Level> levels;
    levels.emplace_back();
    levels.back().name = name;
    if (!parent.OpenFolder(name, &levels.back().folder)) {
      // Swapped for a link or a file since it was looked at: it goes as
      // that, and what a link points to is never entered.
      if (parent.RemoveFile(name))
        Count();
      else
        CheckGone("open folder", parent, name);
      return;
    }
    while (!levels.empty()) {
      const size_t at = levels.size() - 1;
      if (!Hold(levels, at)) {
        levels.pop_back();
        continue;
      }
      Level& level = levels[at];
      if (!level.listed) {
        level.listed = true;
        ListAndRemoveFiles(level);
      }
      if (!level.subfolders.empty()) {
        std::string next = std::move(level.subfolders.back());
        level.subfolders.pop_back();
        Level child;
        child.name = next;
        if (!level.folder.OpenFolder(next, &child.folder)) {
          if (level.folder.RemoveFile(next))
            Count();
          else
            CheckGone("open folder", level.folder, next);
          continue;
        }
        levels.push_back(std::move(child));
        LetGoOfFarLevels(levels);
        continue;
      }
      // Emptied (or as empty as it can be made): it goes from the folder
      // above it.
      const std::string done = std::move(level.name);
      levels.pop_back();
      const FolderHandle* above = &parent;
      if (!levels.empty()) {
        if (!Hold(levels, levels.size() - 1))
          continue;
        above = &levels.back().folder;
      }
      if (above->RemoveFolder(done))
        Count();
      else
        RemoveSwapped(*above, done);
    }
  }

  // After a folder that was emptied could not be removed: a link or file
  // that took its name meanwhile goes as that, and the folder, moved
  // elsewhere, is not followed.
  void RemoveSwapped(const FolderHandle& above, const std::string& name) {
    PathKind kind = PathKind::kMissing;
    if (above.Look(name, &kind) && (kind == PathKind::kLink || kind == PathKind::kFile) &&
        above.RemoveFile(name)) {
      Count();
      return;
    }
    CheckGone("remove folder", above, name);
  }

  // Removes the files and links of `level`'s folder and notes its
  // sub-folders.
  void ListAndRemoveFiles(Level& level) {
    std::vector<FolderEntry> entries;
    if (!level.folder.List(&entries)) {
      Fail("list folder", level.folder, std::string());
      return;
    }
    for (const FolderEntry& entry : entries) {
      if (entry.kind == PathKind::kFolder) {
        level.subfolders.push_back(entry.name);
      } else if (level.folder.RemoveFile(entry.name)) {
        Count();
      } else {
        // A file that cannot be removed stays, and with it every folder
        // above it.
        CheckGone("delete", level.folder, entry.name);
      }
    }
  }

  // Keeps no more than kHeldLevels folders open: the newest ones and the
  // top of the walk.
  static void LetGoOfFarLevels(std::vector<Level>& levels) {
    if (levels.size() > kHeldLevels)
      levels[levels.size() - kHeldLevels].folder.Close();
  }

  // Makes sure the folder of `levels[at]` is held, entering it again by
  // name from the deepest level above it that still is. False (with the
  // failure noted) when it is not there any more as a folder.
  bool Hold(std::vector<Level>& levels, size_t at) {
    if (levels[at].folder.IsOpen())
      return true;
    size_t from = at;
    std::string relative;
    while (!levels[from].folder.IsOpen()) {
      relative = relative.empty() ? levels[from].name : platform::Join(levels[from].name, relative);
      --from;
    }
    if (levels[from].folder.OpenFolder(relative, &levels[at].folder))
      return true;
    CheckGone("open folder", levels[from].folder, relative);
    return false;
  }

  void Fail(const char* operation, const FolderHandle& folder, const std::string& name) {
    Note(platform::MakeOsError(operation, PathOf(folder, name)));
  }

  // After a failed call: what is not there any more counts as removed.
  void CheckGone(const char* operation, const FolderHandle& folder, const std::string& name) {
    platform::OsError failure = platform::MakeOsError(operation, PathOf(folder, name));
    PathKind kind = PathKind::kMissing;
    if (folder.Look(name, &kind) && kind == PathKind::kMissing)
      return;
    Note(std::move(failure));
  }

  void Count() {
    if (removed_ != nullptr)
      ++*removed_;
  }

  void Note(platform::OsError failure) {
    ok_ = false;
    if (failures_ != nullptr)
      failures_->push_back(std::move(failure));
  }

  static std::string PathOf(const FolderHandle& folder, const std::string& name) {
    return name.empty() ? folder.Path() : platform::Join(folder.Path(), name);
  }

  std::vector<platform::OsError>* failures_;
  size_t* removed_;
  bool ok_ = true;
};

}  // namespace

bool DeleteTreeIn(const FolderHandle& parent, const std::string& name,
                  std::vector<platform::OsError>* failures, size_t* removed) {
  Remover remover(failures, removed);
  remover.Remove(parent, name);
  return remover.ok();
}
