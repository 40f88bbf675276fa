/*
 * Sorts Win32 error codes into the platform's own kinds, with kOther for any code not listed.
 * NameTooLongError returns a code that KindOfError sorts back into kNameTooLong.
 */
#include <windows.h>

#include "platform/error_kind.h"

platform::ErrorKind platform::KindOfError(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorKind::kNoRoom;
    case ERROR_WRITE_PROTECT:
      return ErrorKind::kReadOnlyVolume;
    case ERROR_ACCESS_DENIED:
      return ErrorKind::kNotPermitted;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ErrorKind::kNameTooLong;
    default:
      return ErrorKind::kOther;
  }
}

int platform::NameTooLongError() {
  return ERROR_FILENAME_EXCED_RANGE;
}
