/*
 * Sorts errno values into the kinds that callers tell apart; a full disk and a used-up quota both
 * count as no room.
 */
#include "platform/error_kind.h"

#include <cerrno>

platform::ErrorKind platform::KindOfError(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::kNoRoom;
    case EROFS:
      return ErrorKind::kReadOnlyVolume;
    case EPERM:
    case EACCES:
      return ErrorKind::kNotPermitted;
    case ENAMETOOLONG:
      return ErrorKind::kNameTooLong;
    default:
      return ErrorKind::kOther;
  }
}

int platform::NameTooLongError() {
  return ENAMETOOLONG;
}
