/*
 * Lists the entries matching a pattern through the Win32 find calls, and looks up a single entry
 * by name. FindFirstFileW already delivers the first match, so Begin keeps it pending and Next
 * hands it out before asking for more. Listing and lookup both turn the system's record into a
 * DirEntry through Fill.
 */
#include <windows.h>

#include "platform/backend.h"
#include "platform/directory_search.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"

namespace platform {

struct DirectorySearch::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool havePending = false;
};

namespace {

void Fill(const WIN32_FIND_DATAW& data, DirEntry* entry) {
  entry->name = Narrow(data.cFileName);
  entry->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Junctions are reparse points too, and a link to a folder has both flags set, so isDirectory
  // alone does not mean a plain folder.
  entry->isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

DirectorySearch::DirectorySearch() : impl_(std::make_unique<Impl>()) {}

DirectorySearch::~DirectorySearch() {
  Close();
}

bool DirectorySearch::Begin(const std::string& pattern) {
  impl_->handle = ::FindFirstFileW(SystemPath(pattern).c_str(), &impl_->data);
  if (impl_->handle == INVALID_HANDLE_VALUE)
    return false;
  impl_->havePending = true;
  return true;
}

bool DirectorySearch::Next(DirEntry* entry) {
  if (impl_->handle == INVALID_HANDLE_VALUE)
    return false;
  if (impl_->havePending) {
    impl_->havePending = false;
    Fill(impl_->data, entry);
    return true;
  }
  // At the end of the listing this fails with ERROR_NO_MORE_FILES; any other code means the
  // listing broke off.
  if (!::FindNextFileW(impl_->handle, &impl_->data))
    return false;
  Fill(impl_->data, entry);
  return true;
}

void DirectorySearch::Close() {
  if (impl_->handle != INVALID_HANDLE_VALUE) {
    // Keeps the last error, so that a caller can close after a failed Next and still read why it
    // failed.
    DWORD saved = ::GetLastError();
    ::FindClose(impl_->handle);
    ::SetLastError(saved);
    impl_->handle = INVALID_HANDLE_VALUE;
  }
  impl_->havePending = false;
}

Lookup backend::LookUpEntry(const std::string& folder, const std::string& name, DirEntry* entry) {
  // A name with a wildcard could only match other entries: none is named so.
  if (name.find_first_of("*?") != std::string::npos) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return Lookup::kMissing;
  }
  WIN32_FIND_DATAW data;
  HANDLE handle = ::FindFirstFileW(SystemPath(folder + "\\" + name).c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // These codes say that no such entry exists; anything else, such as ERROR_ACCESS_DENIED,
    // leaves the question open and is a failure.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                   code == ERROR_INVALID_NAME || code == ERROR_DIRECTORY
               ? Lookup::kMissing
               : Lookup::kFailed;
  }
  ::FindClose(handle);
  Fill(data, entry);
  return Lookup::kFound;
}

}  // namespace platform
