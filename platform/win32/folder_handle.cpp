#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

#include "platform/faults.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
#include "platform/win32/file_information.h"
#include "platform/win32/folder_claim.h"
#include "platform/win32/relative_levels.h"
#include "platform/win32/rename_entry.h"
#include "platform/win32/system_path.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/write_all.h"

namespace platform {
namespace {

// Folders are held for listing and looking in them, and shared with readers
// and writers but never with a rename or deletion: while one is held, its
// name keeps leading to it.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Every open is of the entry itself: a junction or link is opened as the
// link, never followed.
constexpr DWORD kOpenFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// Opens the folder at `path` as itself and holds it: refused (and closed)
// when it is a reparse point or not a folder.
HANDLE OpenPlainFolder(const std::string& path) {
  // The right to read the folder's owner and access list as well, where the
  // folder grants it (see SameFolderState); a folder that grants only its
  // listing is opened for that alone.
  const std::wstring wide = SystemPath(path);
  constexpr DWORD kAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
  UniqueHandle folder(::CreateFileW(wide.c_str(), kAccess | READ_CONTROL, kFolderShare, nullptr,
                                    OPEN_EXISTING, kOpenFlags, nullptr));
  if (!folder && ::GetLastError() == ERROR_ACCESS_DENIED) {
    folder.Reset(::CreateFileW(wide.c_str(), kAccess, kFolderShare, nullptr, OPEN_EXISTING,
                               kOpenFlags, nullptr));
  }
  if (!folder)
    return INVALID_HANDLE_VALUE;
  if (const DWORD refusal = PlainFolderRefusal(folder.Get())) {
    ::SetLastError(refusal);
    return INVALID_HANDLE_VALUE;
  }
  return folder.Release();
}

// The folders from `top` down to `relative`'s last level, each opened as
// itself and held while the next is opened, so that none of them can be
// swapped for a link on the way. `held` keeps them; the path of the deepest
// goes to `*path`. False (and the last error) if one is missing, a file or
// a link.
bool WalkFolders(const std::string& top, const std::vector<std::string>& levels, size_t count,
                 std::vector<UniqueHandle>* held, std::string* path) {
  *path = top;
  for (size_t i = 0; i < count; ++i) {
    *path = Join(*path, levels[i]);
    UniqueHandle folder(OpenPlainFolder(*path));
    if (!folder)
      return false;
    held->push_back(std::move(folder));
  }
  return true;
}

// The entry `relative` below `top`: every folder above it held as itself,
// its full path in `*path`.
bool ReachEntry(const std::string& top, const std::string& relative,
                std::vector<UniqueHandle>* held, std::string* path) {
  std::vector<std::string> levels;
  if (!RelativeLevels(relative, &levels))
    return false;
  if (!WalkFolders(top, levels, levels.size() - 1, held, path))
    return false;
  *path = Join(*path, levels.back());
  return true;
}

// Opens the entry at `path` as itself for `access`, shared with everyone,
// for a rename or a deletion through its handle.
HANDLE OpenEntry(const std::string& path, DWORD access) {
  return ::CreateFileW(SystemPath(path).c_str(), access | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, kOpenFlags, nullptr);
}

// Marks the open entry for deletion; it goes when its handle is closed.
bool DeleteByHandle(HANDLE entry) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

PathKind KindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return PathKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kFile;
}

}  // namespace

bool OutputFile::Write(const void* data, size_t size) {
  if (faults::Inject(faults::Op::kWrite))
    return false;
  if (handle_ == kNone) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return WriteAll(AsHandle(handle_), data, size);
}

bool OutputFile::Flush() {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  if (handle_ == kNone) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return ::FlushFileBuffers(AsHandle(handle_)) != 0;
}

bool OutputFile::Close() {
  if (handle_ == kNone)
    return true;
  return ::CloseHandle(AsHandle(std::exchange(handle_, kNone))) != 0;
}

FolderHandle::~FolderHandle() {
  Close();
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)),
      writes_(std::exchange(other.writes_, false)) {
  other.path_.clear();
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    other.path_.clear();
    handle_ = std::exchange(other.handle_, -1);
    writes_ = std::exchange(other.writes_, false);
  }
  return *this;
}

bool FolderHandle::Open(const std::string& path) {
  Close();
  std::string folder = NormalFolder(path);
  while (folder.size() > 3 && IsSeparator(folder.back()))
    folder.pop_back();
  HANDLE handle = OpenPlainFolder(folder);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  handle_ = reinterpret_cast<intptr_t>(handle);
  path_ = std::move(folder);
  return true;
}

bool FolderHandle::IsOpen() const {
  return handle_ != -1;
}

void FolderHandle::Close() {
  if (handle_ != -1)
    ::CloseHandle(AsHandle(std::exchange(handle_, -1)));
  writes_ = false;
  path_.clear();
}

bool FolderHandle::OpenFolder(const std::string& relative, FolderHandle* folder) const {
  folder->Close();
  std::vector<std::string> levels;
  if (!RelativeLevels(relative, &levels))
    return false;
  std::vector<UniqueHandle> held;
  std::string path;
  if (!WalkFolders(path_, levels, levels.size(), &held, &path))
    return false;
  folder->handle_ = reinterpret_cast<intptr_t>(held.back().Release());
  folder->path_ = std::move(path);
  return true;
}

bool FolderHandle::IsOwnFolder() const {
  // Owners and rights are the staging folder's trust checks' to prove on
  // Windows; what this handle promises is that the folder stays itself.
  return IsOpen();
}

bool FolderHandle::IsOwnFile(const std::string& name) const {
  PathKind kind = PathKind::kMissing;
  return Look(name, &kind) && kind == PathKind::kFile;
}

bool FolderHandle::Claim() {
  HANDLE folder = AsHandle(handle_);
  const bool claimed = ClaimFolder(&folder);
  handle_ = reinterpret_cast<intptr_t>(folder);
  return claimed;
}

bool FolderHandle::MakeFolder(const std::string& relative, FolderAccess /*access*/) const {
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  std::vector<UniqueHandle> held;
  std::string path;
  return ReachEntry(path_, relative, &held, &path) &&
         ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
}

bool FolderHandle::MakeFolder(const std::string& relative, FolderHandle* made,
                              FolderAccess /*access*/) const {
  made->Close();
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  std::vector<std::string> levels;
  if (!RelativeLevels(relative, &levels))
    return false;
  std::vector<UniqueHandle> held;
  std::string above;
  if (!WalkFolders(path_, levels, levels.size() - 1, &held, &above))
    return false;
  // Made through the handle of the folder above it, by its name alone, and
  // held by the handle it was made with: CreateDirectory would make it by
  // its path, and opening it again would look the path up once more.
  const std::wstring name = Widen(levels.back());
  if (name.size() > 0x7fff) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<wchar_t*>(name.c_str());
  objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE,
                             held.empty() ? AsHandle(handle_) : held.back().Get(), nullptr);
  IO_STATUS_BLOCK status;
  HANDLE folder = INVALID_HANDLE_VALUE;
  const NTSTATUS result =
      ::NtCreateFile(&folder,
                     FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                         FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                     &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, kFolderShare,
                     FILE_CREATE, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(result)) {
    ::SetLastError(::RtlNtStatusToDosError(result));
    return false;
  }
  made->handle_ = reinterpret_cast<intptr_t>(folder);
  made->writes_ = true;
  made->path_ = Join(above, levels.back());
  return true;
}

bool FolderHandle::CreateNewFile(const std::string& relative, OutputFile* file,
                                 FileAccess /*access*/) const {
  file->Close();
  if (faults::Inject(faults::Op::kOpenFile))
    return false;
  std::vector<UniqueHandle> held;
  std::string path;
  if (!ReachEntry(path_, relative, &held, &path))
    return false;
  // CREATE_NEW also refuses a link or junction in the file's place. Others
  // may read the file while it is written (a journal is read back), never
  // write, rename or remove it.
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  file->handle_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool FolderHandle::Look(const std::string& relative, PathKind* kind) const {
  std::vector<UniqueHandle> held;
  std::string path;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (ReachEntry(path_, relative, &held, &path))
    attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      return false;
    *kind = PathKind::kMissing;
    return true;
  }
  *kind = KindOf(attributes);
  return true;
}

namespace {

// Lists the folder open as `folder` through its handle, "." and ".." left
// out, calling `take(name, attributes)` for each entry. Through the handle
// the listing is of the folder held, whatever its path leads to meanwhile,
// and costs no open and close of the folder by its path (two requests to
// Wine's server for each folder listed). True once the end is reached.
template <typename Take>
bool ListThroughHandle(HANDLE folder, Take take) {
  // Large enough for a few hundred entries a call; DWORD-aligned, as the
  // records are.
  std::vector<DWORD> buffer(16384);
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(folder, kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
      return ::GetLastError() == ERROR_NO_MORE_FILES;
    }
    kind = FileFullDirectoryInfo;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* record = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
      const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        take(Narrow(name), record->FileAttributes);
      if (record->NextEntryOffset == 0)
        break;
      at += record->NextEntryOffset;
    }
  }
}

}  // namespace

bool FolderHandle::List(std::vector<FolderEntry>* entries) const {
  entries->clear();
  if (faults::Inject(faults::Op::kListFolder))
    return false;
  return ListThroughHandle(AsHandle(handle_), [&](std::string name, DWORD attributes) {
    entries->push_back({std::move(name), KindOf(attributes)});
  });
}

bool FolderHandle::ListInDetail(std::vector<ListedEntry>* entries) const {
  entries->clear();
  if (faults::Inject(faults::Op::kListFolder))
    return false;
  return ListThroughHandle(AsHandle(handle_), [&](std::string name, DWORD attributes) {
    ListedEntry entry;
    entry.name = std::move(name);
    entry.kind = KindOf(attributes);
    // A device cannot stand in a folder on Windows.
    if (entry.kind == PathKind::kFile)
      entry.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    entries->push_back(std::move(entry));
  });
}

namespace {

// A folder's security as the system keeps it on the folder: its owner and
// access list, in the form that compares byte for byte, read through the
// handle that holds it (opened with the right to read them).
bool ReadFolderSecurity(HANDLE folder, std::vector<unsigned char>* descriptor) {
  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  descriptor->assign(1024, 0);
  DWORD needed = 0;
  if (::GetKernelObjectSecurity(folder, wanted, descriptor->data(),
                                static_cast<DWORD>(descriptor->size()), &needed)) {
    return true;
  }
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return false;
  descriptor->assign(needed, 0);
  return ::GetKernelObjectSecurity(folder, wanted, descriptor->data(), needed, &needed) != 0;
}

// True when the two descriptors give the same owner, and the same access
// list, protected from inheritance alike.
bool SameSecurity(std::vector<unsigned char>& a, std::vector<unsigned char>& b) {
  PSECURITY_DESCRIPTOR first = a.data();
  PSECURITY_DESCRIPTOR second = b.data();
  PSID firstOwner = nullptr;
  PSID secondOwner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(first, &firstOwner, &defaulted) ||
      !::GetSecurityDescriptorOwner(second, &secondOwner, &defaulted)) {
    return false;
  }
  if ((firstOwner == nullptr) != (secondOwner == nullptr) ||
      (firstOwner != nullptr && !::EqualSid(firstOwner, secondOwner))) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL firstControl = 0;
  SECURITY_DESCRIPTOR_CONTROL secondControl = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(first, &firstControl, &revision) ||
      !::GetSecurityDescriptorControl(second, &secondControl, &revision) ||
      (firstControl & SE_DACL_PROTECTED) != (secondControl & SE_DACL_PROTECTED)) {
    return false;
  }
  BOOL firstPresent = FALSE;
  BOOL secondPresent = FALSE;
  PACL firstList = nullptr;
  PACL secondList = nullptr;
  if (!::GetSecurityDescriptorDacl(first, &firstPresent, &firstList, &defaulted) ||
      !::GetSecurityDescriptorDacl(second, &secondPresent, &secondList, &defaulted) ||
      firstPresent != secondPresent || (firstList == nullptr) != (secondList == nullptr)) {
    return false;
  }
  return firstList == nullptr || (firstList->AclSize == secondList->AclSize &&
                                  std::memcmp(firstList, secondList, firstList->AclSize) == 0);
}

}  // namespace

bool FolderHandle::SameFolderState(const FolderHandle& other, bool* same) const {
  DWORD mine = 0;
  DWORD theirs = 0;
  if (!ReadAttributes(AsHandle(handle_), &mine) ||
      !ReadAttributes(AsHandle(other.handle_), &theirs)) {
    return false;
  }
  // Hidden, system, read-only (which Explorer reads on a folder), compressed,
  // encrypted and the like are the installation's own choices, kept by
  // leaving such a folder in place. A folder on another volume than the
  // staging folder's is refused by the checks before any change, which
  // look at every folder written in and every folder moved whole.
  constexpr DWORD kPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  if ((mine & ~kPlain) != 0 || (theirs & ~kPlain) != 0) {
    *same = false;
    return true;
  }
  std::vector<unsigned char> mySecurity;
  std::vector<unsigned char> theirSecurity;
  if (!ReadFolderSecurity(AsHandle(handle_), &mySecurity) ||
      !ReadFolderSecurity(AsHandle(other.handle_), &theirSecurity)) {
    return false;
  }
  *same = SameSecurity(mySecurity, theirSecurity);
  return true;
}

bool FolderHandle::Rename(const std::string& from, const FolderHandle& target,
                          const std::string& to) const {
  if (faults::Inject(faults::Op::kMoveFile))
    return false;
  std::vector<UniqueHandle> held;
  std::string source;
  std::string destination;
  if (!ReachEntry(path_, from, &held, &source) ||
      !ReachEntry(target.path_, to, &held, &destination)) {
    return false;
  }
  UniqueHandle entry(OpenEntry(source, DELETE));
  if (!entry)
    return false;
  return RenameEntry(entry.Get(), destination);
}

bool FolderHandle::RemoveFile(const std::string& relative) const {
  if (faults::Inject(faults::Op::kRemoveFile))
    return false;
  std::vector<UniqueHandle> held;
  std::string path;
  if (!ReachEntry(path_, relative, &held, &path))
    return false;
  UniqueHandle entry(OpenEntry(path, DELETE));
  if (!entry)
    return false;
  DWORD attributes = 0;
  if (!ReadAttributes(entry.Get(), &attributes))
    return false;
  // A folder is not a file; a junction or link to one is, as the link.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return DeleteByHandle(entry.Get());
}

bool FolderHandle::RemoveFolder(const std::string& relative) const {
  if (faults::Inject(faults::Op::kRemoveFolder))
    return false;
  std::vector<UniqueHandle> held;
  std::string path;
  if (!ReachEntry(path_, relative, &held, &path))
    return false;
  UniqueHandle entry(OpenEntry(path, DELETE));
  if (!entry)
    return false;
  DWORD attributes = 0;
  if (!ReadAttributes(entry.Get(), &attributes))
    return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return DeleteByHandle(entry.Get());
}

bool FolderHandle::FileMode(const std::string& relative, uint32_t* mode) const {
  if (faults::Inject(faults::Op::kFileMode))
    return false;
  PathKind kind = PathKind::kMissing;
  if (!Look(relative, &kind))
    return false;
  if (kind != PathKind::kFile) {
    ::SetLastError(kind == PathKind::kMissing ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return false;
  }
  *mode = 0666;
  return true;
}

bool FolderHandle::SetFileMode(const std::string& /*relative*/, uint32_t /*mode*/) const {
  return !faults::Inject(faults::Op::kFileMode);
}

bool FolderHandle::Flush() const {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  if (writes_)
    return ::FlushFileBuffers(AsHandle(handle_)) != 0;
  // Flushing a folder's entries takes a handle opened for writing.
  UniqueHandle folder(::CreateFileW(SystemPath(path_).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, kOpenFlags, nullptr));
  if (!folder)
    return false;
  return ::FlushFileBuffers(folder.Get()) != 0;
}

}  // namespace platform
