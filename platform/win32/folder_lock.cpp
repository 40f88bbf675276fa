#include <windows.h>

#include <vector>

#include "platform/file_use.h"
#include "platform/folder_lock.h"
#include "platform/path.h"
#include "platform/win32/current_user.h"
#include "platform/win32/restart_manager.h"
#include "platform/win32/system_path.h"

namespace platform {

namespace {

// What SetFileInformationByHandle takes to remove a file's name at once, even
// while others hold it open (the system's "POSIX" deletion, which systems
// before Windows 10 version 1709 and Wine refuse).
struct DispositionEx {
  ULONG flags;
};
constexpr int kFileDispositionInfoEx = 21;
constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;

// An access list that lets the lock's maker alone open it: another user
// who may read the installation could otherwise open the file and keep
// every updater away.
class MakerOnly {
 public:
  MakerOnly() {
    if (!CurrentUser(&user_))
      return;
    const PSID sid = user_.data();
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    attributes_.lpSecurityDescriptor = &descriptor_;
  }
  MakerOnly(const MakerOnly&) = delete;
  MakerOnly& operator=(const MakerOnly&) = delete;

  // Null where the access list could not be made: the file then takes the
  // folder's, and sharing nothing still keeps everyone out while it is held.
  SECURITY_ATTRIBUTES* Attributes() {
    return attributes_.lpSecurityDescriptor != nullptr ? &attributes_ : nullptr;
  }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// True if a plain file of that name is in the folder, whatever may open it.
bool IsListedFile(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return false;
  ::FindClose(search);
  return (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

struct FolderLock::Impl {
  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t holder = 0;
  std::string holderName;
};

FolderLock::FolderLock() : impl_(std::make_unique<Impl>()) {}

FolderLock::~FolderLock() {
  Release();
}

FolderLock::Result FolderLock::Take(const std::string& path) {
  Release();
  impl_->holder = 0;
  impl_->holderName.clear();
  const std::string lockPath = Join(path, kLockName);
  const std::wstring wide = SystemPath(lockPath);
  MakerOnly access;
  // Shared with nobody: while it is open, no other program may open the
  // file for anything but its attributes. Only someone who may add files
  // to the folder can make it, and a link or junction in its place is
  // opened as itself and refused below.
  HANDLE file =
      ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, access.Attributes(),
                    OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A holder's file is either shared with nobody or already on its way
    // out (the system then refuses every opening); either way it is held,
    // as long as this user could have made it.
    const bool held =
        error == ERROR_SHARING_VIOLATION ||
        (error == ERROR_ACCESS_DENIED && IsListedFile(wide) && CanWriteInFolder(path));
    if (held) {
      const auto holders = ProcessesHoldingFile(lockPath);
      if (!holders.empty()) {
        impl_->holder = holders.begin()->first;
        impl_->holderName = holders.begin()->second;
      }
    }
    ::SetLastError(error);
    return held ? Result::kHeld : Result::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool read = ::GetFileInformationByHandle(file, &info) != 0;
  const DWORD notFile = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  if (!read || (info.dwFileAttributes & notFile) != 0 || ::GetFileType(file) != FILE_TYPE_DISK) {
    // Something planted in the lock's place that is not a file stays as
    // it is.
    const DWORD error = read ? ERROR_INVALID_PARAMETER : ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return Result::kFailed;
  }
  // The file goes with its handle, even when the updater is killed, so a
  // crash leaves no lock behind.
  FILE_DISPOSITION_INFO dispose = {TRUE};
  if (!::SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return Result::kFailed;
  }
  impl_->file = file;
  return Result::kTaken;
}

void FolderLock::Release() {
  if (impl_->file == INVALID_HANDLE_VALUE)
    return;
  // Where the system can, the name goes at once: a reader who opened the
  // file for its attributes alone cannot keep it, and the next updater
  // from taking the lock, by holding it open.
  DispositionEx now = {kDispositionDelete | kDispositionPosixSemantics};
  ::SetFileInformationByHandle(impl_->file,
                               static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx), &now,
                               sizeof now);
  ::CloseHandle(impl_->file);
  impl_->file = INVALID_HANDLE_VALUE;
}

uint64_t FolderLock::HolderProcess() const {
  return impl_->holder;
}

const std::string& FolderLock::HolderName() const {
  return impl_->holderName;
}

}  // namespace platform
