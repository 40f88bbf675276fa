#include "update/delete_tree.h"

#include <vector>

#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/path.h"

namespace {

// Paths this short are a drive or file-system root ("C:\", "/*") or nothing
// at all; they are never deleted.
constexpr size_t kShortestPath = 4;

// A path whose last level is "*" names the folder above it with
// everything in it.
bool NamesFolderTree(const std::string& path) {
  return path.back() == '*' && platform::NameOf(path) == "*";
}

class Remover {
 public:
  // A folder still to be emptied (not yet listed) or removed (listed).
  struct Pending {
    std::string folder;
    bool listed;
  };

  explicit Remover(std::vector<platform::OsError>* failures) : failures_(failures) {}

  bool ok() const { return ok_; }

  // Removes `folder` (no trailing separator) and everything below it,
  // depth first. Links inside are removed as links and never entered. The
  // walk keeps its own stack, so that no depth of folders can exhaust the
  // thread's.
  void RemoveFolderTree(const std::string& top) {
    std::vector<Pending> pending{{top, false}};
    while (!pending.empty()) {
      if (pending.back().listed) {
        const std::string folder = std::move(pending.back().folder);
        pending.pop_back();
        if (!platform::RemoveFolder(folder))
          CheckGone("remove folder", folder);
        continue;
      }
      pending.back().listed = true;
      const std::string folder = pending.back().folder;
      ListAndRemoveFiles(folder, &pending);
    }
  }

  // Removes the files and links in `folder` and queues its sub-folders.
  void ListAndRemoveFiles(const std::string& folder, std::vector<Pending>* subfolders) {
    platform::DirectorySearch search;
    if (!search.Start(platform::Join(folder, "*.*"))) {
      CheckGone("list folder", folder);
      return;
    }
    platform::DirEntry entry;
    while (search.Next(&entry)) {
      std::string path = platform::Join(folder, entry.name);
      if (entry.isLink) {
        RemoveLink(path, entry.isDirectory);
      } else if (entry.isDirectory) {
        if (entry.name != "." && entry.name != "..")
          subfolders->push_back({path, false});
      } else if (!platform::RemoveFile(path)) {
        // A read-only file stays, and with it every folder above it.
        Fail("delete", path);
      }
    }
    search.Close();
  }

  // A link goes as a link: a junction or folder link with the folder call,
  // which removes only the link, anything else as a file.
  void RemoveLink(const std::string& path, bool isDirectory) {
    bool removed = isDirectory ? platform::RemoveFolder(path) : platform::RemoveFile(path);
    if (!removed)
      Fail("remove link", path);
  }

  // The top of a folder-mode path may itself be a link; which kind is not
  // known there, so both calls are tried.
  void RemoveTopLink(const std::string& path) {
    if (platform::RemoveFolder(path) || platform::RemoveFile(path))
      return;
    CheckGone("remove link", path);
  }

  void RemoveOneFile(const std::string& path) {
    platform::DirectorySearch search;
    if (!search.Start(path)) {
      CheckGone("find", path);
      return;
    }
    search.Close();
    if (!platform::RemoveFile(path))
      CheckGone("delete", path);
  }

 private:
  void Fail(const char* operation, const std::string& path) {
    platform::OsError failure = platform::MakeOsError(operation, path);
    ok_ = false;
    if (failures_ != nullptr)
      failures_->push_back(std::move(failure));
  }

  // After a failed call: what is not there any more (or never was) counts
  // as removed.
  void CheckGone(const char* operation, const std::string& path) {
    platform::OsError failure = platform::MakeOsError(operation, path);
    if (platform::GetPathKind(path) == platform::PathKind::kMissing)
      return;
    ok_ = false;
    if (failures_ != nullptr)
      failures_->push_back(std::move(failure));
  }

  std::vector<platform::OsError>* failures_;
  bool ok_ = true;
};

}  // namespace

bool DeleteDirectoryTree(const std::string& path, std::vector<platform::OsError>* failures) {
  if (path.size() < kShortestPath)
    return true;
  Remover remover(failures);
  if (NamesFolderTree(path)) {
    const std::string folder = platform::Parent(path);
    // A folder named by the path that is really a link is removed as a
    // link: its target belongs to someone else.
    if (platform::GetPathKind(folder) == platform::PathKind::kLink) {
      remover.RemoveTopLink(folder);
    } else {
      remover.RemoveFolderTree(folder);
    }
  } else {
    remover.RemoveOneFile(path);
  }
  return remover.ok();
}
