#pragma once

#include <cerrno>

namespace testing_support {

// The system's numbers for the failures that tests inject through the fault
// injector, as LastOsError() reports them on each system.
#ifdef _WIN32
inline constexpr int kNoSpace = 112;   // ERROR_DISK_FULL
inline constexpr int kNoAccess = 5;    // ERROR_ACCESS_DENIED
inline constexpr int kIoError = 1117;  // ERROR_IO_DEVICE
#else
inline constexpr int kNoSpace = ENOSPC;
inline constexpr int kNoAccess = EACCES;
inline constexpr int kIoError = EIO;
#endif

}  // namespace testing_support
