#pragma once

#include <windows.h>

namespace platform {

// The error given when a name is refused because it is a link or junction
// (a reparse point) that is not followed: the system's
// ERROR_STOPPED_ON_SYMLINK, which not every SDK's headers define.
inline constexpr DWORD kStoppedOnLink = 681;

}  // namespace platform
