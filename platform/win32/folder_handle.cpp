#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/faults.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
#include "platform/win32/system_path.h"
#include "platform/win32/write_all.h"

namespace platform {
namespace {

// A folder that is itself, not a junction or a link to one.
bool IsPlainFolder(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return true;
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

bool OutputFile::Close() {
  if (handle_ == kNone)
    return true;
  return ::CloseHandle(AsHandle(std::exchange(handle_, kNone))) != 0;
}

FolderHandle::~FolderHandle() {
  Close();
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : path_(std::exchange(other.path_, std::string())) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other)
    path_ = std::exchange(other.path_, std::string());
  return *this;
}

bool FolderHandle::Open(const std::string& path) {
  Close();
  std::string folder = NormalFolder(path);
  if (folder.empty() || !IsPlainFolder(folder))
    return false;
  path_ = std::move(folder);
  return true;
}

bool FolderHandle::IsOpen() const {
  return !path_.empty();
}

void FolderHandle::Close() {
  path_.clear();
}

bool FolderHandle::MakeFolder(const std::string& relative) const {
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  return ::CreateDirectoryW(SystemPath(Join(path_, relative)).c_str(), nullptr) != 0;
}

bool FolderHandle::OpenFolder(const std::string& relative, FolderHandle* folder) const {
  folder->Close();
  std::string path = Join(path_, relative);
  if (!IsPlainFolder(path))
    return false;
  folder->path_ = std::move(path);
  return true;
}

bool FolderHandle::CreateNewFile(const std::string& relative, OutputFile* file) const {
  file->Close();
  if (faults::Inject(faults::Op::kOpenFile))
    return false;
  // CREATE_NEW also refuses a link or junction in the file's place.
  HANDLE handle = ::CreateFileW(SystemPath(Join(path_, relative)).c_str(), GENERIC_WRITE, 0,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  file->handle_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

}  // namespace platform
