#pragma once

#include <string>

namespace platform {

// Paths are narrow strings joined by plain concatenation. Code never writes a
// separator literal: it uses these, so that the same routine forms "C:\a\b"
// on Windows and "/a/b" on Linux.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr const char kPathSeparatorText[] = "\\";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char kPathSeparatorText[] = "/";
#endif

}  // namespace platform
