#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/confined_folder.h"
#include "platform/faults.h"
#include "platform/name_case.h"
#include "platform/path.h"
#include "platform/win32/file_information.h"
#include "platform/win32/relative_levels.h"
#include "platform/win32/rename_entry.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"
#include "platform/worker_threads.h"

namespace platform {
namespace {

// Folder flushes under way at once (see FlushFolders).
constexpr size_t kFlushThreads = 16;

bool IsAtOrBelow(const std::string& path, const std::string& folder) {
  return path.size() >= folder.size() &&
         SameNameIgnoringCase(std::string_view(path).substr(0, folder.size()), folder) &&
         (path.size() == folder.size() || path[folder.size()] == '\\');
}

// Opens one entry for flushing and flushes it. A read-only file cannot be
// opened for it, and was not written by this process either.
bool FlushOne(const std::string& path) {
  HANDLE handle =
      ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  bool flushed = ::FlushFileBuffers(handle) != 0;
  DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(error);
  return flushed;
}

// Renames the entry at `from` (a link as the link) to `to`, where nothing
// may be: the entry is opened as itself and renamed through its handle,
// without replacing anything. MoveFileEx would also look the target up
// once more, and query the source, before the rename; with Wine each of
// those is a round trip to its server, for every file of an update.
bool Rename(const std::string& from, const std::string& to, bool onlyFolder = false) {
  HANDLE entry =
      ::CreateFileW(SystemPath(from).c_str(), DELETE | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE)
    return false;
  if (onlyFolder) {
    // What the handle holds is what is renamed: a link or file swapped in
    // for the folder is refused, never moved.
    if (const DWORD refusal = PlainFolderRefusal(entry)) {
      ::CloseHandle(entry);
      ::SetLastError(refusal);
      return false;
    }
  }
  const bool renamed = RenameEntry(entry, to);
  const DWORD error = ::GetLastError();
  ::CloseHandle(entry);
  ::SetLastError(error);
  return renamed;
}

// Flushes the folders in `folders`, several at once: each flush waits for
// the disk, and a journaling file system commits the flushes that wait
// together in one go. A folder that is no longer there was moved or removed
// later, and the folder it went to, or went from, is flushed instead.
bool FlushFolders(const std::vector<std::string>& folders) {
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::atomic<DWORD> firstError{0};
  auto work = [&] {
    for (size_t i = next++; i < folders.size(); i = next++) {
      if (FlushOne(folders[i]))
        continue;
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        continue;
      DWORD none = 0;
      firstError.compare_exchange_strong(none, error);
      ok = false;
    }
  };
  RunOnThreads(std::min(kFlushThreads, folders.size()), work);
  if (!ok)
    ::SetLastError(firstError.load());
  return ok;
}

}  // namespace

struct ConfinedFolder::Impl {
  std::string top;
  // The top and every folder entered below it (by relative path), held open
  // without delete sharing so that none of them can be renamed or replaced
  // while the tree is open.
  HANDLE topHandle = INVALID_HANDLE_VALUE;
  std::map<std::string, HANDLE> held;
  // The folders whose entries moves, new folders and removals changed since
  // the last flush.
  std::set<std::string> changed;

  std::string Full(const std::string& relative) const { return top + "\\" + relative; }

  void Forget(const std::string& folder) {
    for (auto it = held.begin(); it != held.end();) {
      if (IsAtOrBelow(it->first, folder)) {
        ::CloseHandle(it->second);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
  }

  void ForgetAll() {
    for (auto& [path, handle] : held)
      ::CloseHandle(handle);
    held.clear();
  }

  // Enters every folder on the way to the entry whose levels are `levels`
  // (all but the last), each one checked to be a real folder, not a link,
  // and held. False (and the last error) if one is missing, a file or a
  // link.
  bool EnterFoldersTo(const std::vector<std::string>& levels) {
    std::string path;
    for (size_t i = 0; i + 1 < levels.size(); ++i) {
      path += (i == 0 ? "" : "\\") + levels[i];
      if (held.count(path) != 0)
        continue;
      HANDLE handle =
          ::CreateFileW(SystemPath(Full(path)).c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle == INVALID_HANDLE_VALUE)
        return false;
      if (const DWORD refusal = PlainFolderRefusal(handle)) {
        ::CloseHandle(handle);
        ::SetLastError(refusal);
        return false;
      }
      held.emplace(path, handle);
    }
    return true;
  }

  bool Enter(const std::string& relative) {
    std::vector<std::string> levels;
    return RelativeLevels(relative, &levels) && EnterFoldersTo(levels);
  }

  void Changed(const std::string& relative) { changed.insert(Parent(relative)); }

  bool Move(const std::string& from, const std::string& to, bool onlyFolder) {
    if (!Enter(from) || !Enter(to))
      return false;
    if (faults::Inject(faults::Op::kMoveFile))
      return false;
    // A folder being moved must not be held, nor anything in it.
    Forget(from);
    if (!Rename(Full(from), Full(to), onlyFolder))
      return false;
    Changed(to);
    Changed(from);
    return true;
  }
};

ConfinedFolder::ConfinedFolder() : impl_(std::make_unique<Impl>()) {}

ConfinedFolder::~ConfinedFolder() {
  Close();
}

bool ConfinedFolder::Open(const std::string& top) {
  Close();
  HANDLE handle = ::CreateFileW(SystemPath(top).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  impl_->top = top;
  while (!impl_->top.empty() && IsSeparator(impl_->top.back()))
    impl_->top.pop_back();
  impl_->topHandle = handle;
  return true;
}

void ConfinedFolder::Close() {
  impl_->ForgetAll();
  if (impl_->topHandle != INVALID_HANDLE_VALUE)
    ::CloseHandle(impl_->topHandle);
  impl_->topHandle = INVALID_HANDLE_VALUE;
  impl_->changed.clear();
}

const std::string& ConfinedFolder::Top() const {
  return impl_->top;
}

bool ConfinedFolder::Look(const std::string& relative, PathKind* kind) {
  std::vector<std::string> levels;
  if (!RelativeLevels(relative, &levels))
    return false;
  if (!impl_->EnterFoldersTo(levels)) {
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      return false;
    *kind = PathKind::kMissing;
    return true;
  }
  DWORD attributes = ::GetFileAttributesW(SystemPath(impl_->Full(relative)).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      return false;
    *kind = PathKind::kMissing;
    return true;
  }
  *kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PathKind::kLink
          : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? PathKind::kFolder
                                                           : PathKind::kFile;
  return true;
}

bool ConfinedFolder::Keep(const std::string& relative, FolderHandle folder) {
  // Every folder entered is held, without delete sharing, until the tree
  // closes: entering `relative` while `folder` still holds it open (so that
  // its name still leads to it) keeps it as Linux keeps the handle.
  std::vector<std::string> levels;
  if (!RelativeLevels(relative, &levels))
    return false;
  if (!folder.IsOpen()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  levels.emplace_back("*");
  return impl_->EnterFoldersTo(levels);
}

bool ConfinedFolder::OpenFolder(const std::string& relative, FolderHandle* folder) {
  folder->Close();
  if (relative.empty())
    return folder->Open(impl_->top);
  std::vector<std::string> levels;
  if (!RelativeLevels(relative, &levels))
    return false;
  levels.emplace_back("*");
  // Every level held as itself, the path to it cannot lead elsewhere.
  return impl_->EnterFoldersTo(levels) && folder->Open(impl_->Full(relative));
}

bool ConfinedFolder::Move(const std::string& from, const std::string& to) {
  return impl_->Move(from, to, false);
}

bool ConfinedFolder::MoveFolder(const std::string& from, const std::string& to) {
  return impl_->Move(from, to, true);
}

bool ConfinedFolder::MakeFolder(const std::string& relative) {
  if (!impl_->Enter(relative))
    return false;
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  if (!::CreateDirectoryW(SystemPath(impl_->Full(relative)).c_str(), nullptr))
    return false;
  impl_->Changed(relative);
  return true;
}

bool ConfinedFolder::RemoveFolder(const std::string& relative) {
  if (!impl_->Enter(relative))
    return false;
  if (faults::Inject(faults::Op::kRemoveFolder))
    return false;
  impl_->Forget(relative);
  if (!::RemoveDirectoryW(SystemPath(impl_->Full(relative)).c_str()))
    return false;
  impl_->changed.erase(relative);
  impl_->Changed(relative);
  return true;
}

bool ConfinedFolder::Flush(const std::string& relative) {
  if (!impl_->Enter(relative))
    return false;
  if (faults::Inject(faults::Op::kFlush))
    return false;
  return FlushOne(impl_->Full(relative));
}

bool ConfinedFolder::FlushChanges() {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  // Windows offers no flush of a whole volume to a user without
  // administrator rights, so each folder whose entries changed is flushed
  // by itself. The content of the files that moved is not flushed here:
  // whoever wrote a file made it durable before moving it (staging flushes
  // every file it writes), and a rename changes no file's content.
  std::vector<std::string> folders;
  folders.reserve(impl_->changed.size());
  for (const std::string& relative : impl_->changed)
    folders.push_back(relative.empty() ? impl_->top : impl_->Full(relative));
  if (!FlushFolders(folders))
    return false;
  impl_->changed.clear();
  return true;
}

}  // namespace platform
