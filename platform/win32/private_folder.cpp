#include <windows.h>

#include <accctrl.h>
#include <aclapi.h>

#include <algorithm>
#include <vector>

#include "platform/faults.h"
#include "platform/private_folder.h"
#include "platform/win32/current_user.h"
#include "platform/win32/system_path.h"

namespace platform {

namespace {

// The rights that change an entry or what it holds.
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return ::IsWellKnownSid(sid, type) != 0;
}

// The Administrators group counts as an owner only for a process that acts
// with its rights, which is what an elevated token is.
bool ActsAsAdministrators() {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, buffer, &size))
    return false;
  BOOL member = FALSE;
  return ::CheckTokenMembership(nullptr, buffer, &member) && member;
}

// Who may change the entry open as `handle`: its owner must be this user
// (or the Administrators group for an elevated process), and the entry's
// access list may let nobody else change it but the system and the
// administrators.
Ownership JudgeSecurity(HANDLE handle) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) {
    ::SetLastError(got);
    return Ownership::kFailed;
  }
  std::vector<unsigned char> user;
  Ownership judged = Ownership::kPrivate;
  if (!CurrentUser(&user)) {
    judged = Ownership::kFailed;
  } else if (owner == nullptr ||
             !(::EqualSid(owner, user.data()) ||
               (IsWellKnown(owner, WinBuiltinAdministratorsSid) && ActsAsAdministrators()))) {
    judged = Ownership::kOtherOwner;
  } else if (dacl == nullptr) {
    // No access list at all lets everyone do everything.
    judged = Ownership::kOthersMayWrite;
  } else {
    for (DWORD i = 0; i < dacl->AceCount && judged == Ownership::kPrivate; ++i) {
      ACE_HEADER* header = nullptr;
      if (!::GetAce(dacl, i, reinterpret_cast<void**>(&header)))
        continue;
      // Entries that only pass down to what the folder will hold say
      // nothing of the folder itself.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
        continue;
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      if ((ace->Mask & kChangeRights) == 0)
        continue;
      PSID trustee = &ace->SidStart;
      if (::EqualSid(trustee, user.data()) || ::EqualSid(trustee, owner) ||
          IsWellKnown(trustee, WinLocalSystemSid) ||
          IsWellKnown(trustee, WinBuiltinAdministratorsSid) ||
          IsWellKnown(trustee, WinCreatorOwnerSid)) {
        continue;
      }
      judged = Ownership::kOthersMayWrite;
    }
  }
  ::LocalFree(descriptor);
  return judged;
}

// Opens `path` as itself, never through a junction or link, without
// letting anyone rename or remove it while it is open.
HANDLE OpenEntry(const std::string& path, DWORD access) {
  return ::CreateFileW(SystemPath(path).c_str(), access | READ_CONTROL,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

Ownership OpenFailure() {
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Ownership::kMissing;
    default:
      return Ownership::kFailed;
  }
}

// A link, junction or any other reparse point is refused as it is, and so
// is an entry of the other kind; a file must be a disk file.
Ownership JudgeKind(HANDLE handle, bool folder) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    return Ownership::kFailed;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return Ownership::kWrongKind;
  const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (isFolder != folder || (!folder && ::GetFileType(handle) != FILE_TYPE_DISK))
    return Ownership::kWrongKind;
  return Ownership::kPrivate;
}

}  // namespace

bool MakePrivateFolder(const std::string& path) {
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
}

struct PrivateFolder::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // The folder's path, ending in a separator.
  std::string path;
};

PrivateFolder::PrivateFolder() : impl_(std::make_unique<Impl>()) {}

PrivateFolder::~PrivateFolder() {
  Close();
}

void PrivateFolder::Close() {
  if (impl_->handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(impl_->handle);
    impl_->handle = INVALID_HANDLE_VALUE;
  }
  impl_->path.clear();
}

Ownership PrivateFolder::Open(const std::string& path) {
  Close();
  HANDLE handle = OpenEntry(path, FILE_LIST_DIRECTORY);
  if (handle == INVALID_HANDLE_VALUE)
    return OpenFailure();
  Ownership judged = JudgeKind(handle, true);
  if (judged == Ownership::kPrivate)
    judged = JudgeSecurity(handle);
  if (judged == Ownership::kFailed || judged == Ownership::kWrongKind) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    ::SetLastError(error);
    return judged;
  }
  impl_->handle = handle;
  impl_->path = path;
  if (impl_->path.empty() || (impl_->path.back() != '\\' && impl_->path.back() != '/'))
    impl_->path += '\\';
  return judged;
}

Ownership PrivateFolder::ReadFile(const std::string& name, size_t limit,
                                  std::vector<unsigned char>* bytes) const {
  bytes->clear();
  if (impl_->handle == INVALID_HANDLE_VALUE) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return Ownership::kFailed;
  }
  if (faults::Inject(faults::Op::kOpenFile))
    return Ownership::kFailed;
  // The folder is held open without delete sharing, so the name still
  // leads into the folder that was checked.
  HANDLE handle = OpenEntry(impl_->path + name, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE)
    return OpenFailure();
  Ownership judged = JudgeKind(handle, false);
  if (judged == Ownership::kPrivate)
    judged = JudgeSecurity(handle);
  if (judged == Ownership::kPrivate) {
    // Read as it comes, so that only what is there is held.
    unsigned char chunk[65536];
    while (bytes->size() < limit) {
      const DWORD ask = static_cast<DWORD>(std::min(sizeof chunk, limit - bytes->size()));
      DWORD read = 0;
      if (!::ReadFile(handle, chunk, ask, &read, nullptr)) {
        judged = Ownership::kFailed;
        bytes->clear();
        break;
      }
      if (read == 0)
        break;
      bytes->insert(bytes->end(), chunk, chunk + read);
    }
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(error);
  return judged;
}

}  // namespace platform
