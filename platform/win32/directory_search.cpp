#include <windows.h>

#include "platform/directory_search.h"

namespace platform {

struct DirectorySearch::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data{};
  bool havePending = false;
};

namespace {

void Fill(const WIN32_FIND_DATAA& data, DirEntry* entry) {
  entry->name = data.cFileName;
  entry->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

DirectorySearch::DirectorySearch() : impl_(std::make_unique<Impl>()) {}

DirectorySearch::~DirectorySearch() {
  Close();
}

bool DirectorySearch::Begin(const std::string& pattern) {
  impl_->handle = ::FindFirstFileA(pattern.c_str(), &impl_->data);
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
  if (!::FindNextFileA(impl_->handle, &impl_->data))
    return false;
  Fill(impl_->data, entry);
  return true;
}

void DirectorySearch::Close() {
  if (impl_->handle != INVALID_HANDLE_VALUE) {
    DWORD saved = ::GetLastError();
    ::FindClose(impl_->handle);
    ::SetLastError(saved);
    impl_->handle = INVALID_HANDLE_VALUE;
  }
  impl_->havePending = false;
}

}  // namespace platform
