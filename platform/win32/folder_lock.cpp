#include <windows.h>

#include <cstdio>

#include "platform/folder_lock.h"
#include "platform/win32/file_information.h"

namespace platform {

struct FolderLock::Impl {
  HANDLE mutex = nullptr;
  std::string holderName;
};

FolderLock::FolderLock() : impl_(std::make_unique<Impl>()) {}

FolderLock::~FolderLock() {
  Release();
}

FolderLock::Result FolderLock::Take(const std::string& path) {
  Release();
  BY_HANDLE_FILE_INFORMATION info;
  if (!ReadFileInformation(path, true, &info))
    return Result::kFailed;
  // The volume's serial number and the folder's index name the folder
  // whatever path led to it. "Global" reaches updaters of every session.
  char name[80];
  std::snprintf(name, sizeof name, "Global\\QuillmarUpdate-%08lX-%08lX%08lX",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) {
    // A mutex that another user's updater made, and that this user may not
    // open, is a lock someone holds.
    return ::GetLastError() == ERROR_ACCESS_DENIED ? Result::kHeld : Result::kFailed;
  }
  DWORD waited = ::WaitForSingleObject(mutex, 0);
  // An abandoned mutex was held by an updater that ended without giving it
  // up; it is this one's now.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    impl_->mutex = mutex;
    return Result::kTaken;
  }
  ::CloseHandle(mutex);
  if (waited == WAIT_TIMEOUT)
    return Result::kHeld;
  return Result::kFailed;
}

void FolderLock::Release() {
  if (impl_->mutex != nullptr) {
    ::ReleaseMutex(impl_->mutex);
    ::CloseHandle(impl_->mutex);
    impl_->mutex = nullptr;
  }
}

// A mutex does not tell who holds it.
uint64_t FolderLock::HolderProcess() const {
  return 0;
}

const std::string& FolderLock::HolderName() const {
  return impl_->holderName;
}

}  // namespace platform
