#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/confined_folder.h"
#include "platform/faults.h"
#include "platform/name_case.h"
#include "platform/path.h"
#include "platform/win32/relative_levels.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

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

// Flushes every file and folder below `folder`, then the folder itself.
bool FlushTree(const std::string& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW(SystemPath(folder + "\\*").c_str(), &entry);
  bool ok = true;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = Narrow(entry.cFileName);
      if (name == "." || name == "..")
        continue;
      const std::string path = folder + "\\" + name;
      const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      ok = (isFolder ? FlushTree(path) : FlushOne(path)) && ok;
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  return FlushOne(folder) && ok;
}

}  // namespace

struct ConfinedFolder::Impl {
  std::string top;
  // The top and every folder entered below it (by relative path), held open
  // without delete sharing so that none of them can be renamed or replaced
  // while the tree is open.
  HANDLE topHandle = INVALID_HANDLE_VALUE;
  std::map<std::string, HANDLE> held;
  // What moves and new folders changed since the last flush: the entries
  // they made (true: a folder that came with its contents) and the folders
  // they changed.
  std::map<std::string, bool> changed;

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
      BY_HANDLE_FILE_INFORMATION info;
      DWORD refusal = 0;
      if (!::GetFileInformationByHandle(handle, &info)) {
        refusal = ::GetLastError();
      } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusal = ERROR_CANT_ACCESS_FILE;
      } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        refusal = ERROR_DIRECTORY;
      }
      if (refusal != 0) {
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

  void Changed(const std::string& relative, bool withContents) {
    changed[relative] = changed[relative] || withContents;
    changed.emplace(Parent(relative), false);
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
  if (!impl_->Enter(from) || !impl_->Enter(to))
    return false;
  if (faults::Inject(faults::Op::kMoveFile))
    return false;
  // A folder being moved must not be held, nor anything in it.
  impl_->Forget(from);
  // Without MOVEFILE_REPLACE_EXISTING nothing at the target is replaced.
  if (!::MoveFileExW(SystemPath(impl_->Full(from)).c_str(), SystemPath(impl_->Full(to)).c_str(), 0))
    return false;
  DWORD attributes = ::GetFileAttributesW(SystemPath(impl_->Full(to)).c_str());
  impl_->Changed(to, attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
  impl_->changed.emplace(Parent(from), false);
  return true;
}

bool ConfinedFolder::MakeFolder(const std::string& relative) {
  if (!impl_->Enter(relative))
    return false;
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  if (!::CreateDirectoryW(SystemPath(impl_->Full(relative)).c_str(), nullptr))
    return false;
  impl_->Changed(relative, false);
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
  impl_->changed.emplace(Parent(relative), false);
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
  // administrator rights, so each change is flushed by itself: the content
  // of every file that moved (and of the files in folders that moved), then
  // the folders whose entries changed.
  bool ok = true;
  for (const auto& [relative, withContents] : impl_->changed) {
    const std::string path = relative.empty() ? impl_->top : impl_->Full(relative);
    if (::GetFileAttributesW(SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES)
      continue;
    ok = (withContents ? FlushTree(path) : FlushOne(path)) && ok;
  }
  if (ok)
    impl_->changed.clear();
  return ok;
}

}  // namespace platform
