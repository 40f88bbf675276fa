#include "platform/win32/folder_claim.h"

#include <winternl.h>

namespace platform {
namespace {

// What only a claim asks of a folder's handle. Sharing it is refused to
// everyone else: readers share it, other claims do not.
constexpr DWORD kClaimRight = FILE_ADD_FILE;
constexpr DWORD kClaimAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | kClaimRight;

// True if `folder` was granted the claim's right.
bool IsClaim(HANDLE folder) {
  PUBLIC_OBJECT_BASIC_INFORMATION info{};
  ULONG size = 0;
  return NT_SUCCESS(::NtQueryObject(folder, ObjectBasicInformation, &info, sizeof info, &size)) &&
         (info.GrantedAccess & kClaimRight) != 0;
}

}  // namespace

bool ClaimFolder(HANDLE* folder) {
  if (*folder == nullptr || *folder == INVALID_HANDLE_VALUE) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (IsClaim(*folder))
    return true;
  HANDLE claim = ::ReOpenFile(*folder, kClaimAccess, FILE_SHARE_READ,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (claim == INVALID_HANDLE_VALUE)
    return false;
  ::CloseHandle(*folder);
  *folder = claim;
  return true;
}

}  // namespace platform
