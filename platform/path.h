#pragma once

#include <string>

namespace platform {

// Paths are narrow strings joined by plain concatenation. Code never writes a
// separator literal: it uses these, so that the same routine forms "C:\a\b"
// on Windows and "/a/b" on Linux.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr const char kPathSeparatorText[] = "\\";
// Windows file names match without regard to letter case.
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char kPathSeparatorText[] = "/";
// Linux file names distinguish letter case.
inline constexpr bool kNamesIgnoreCase = false;
#endif

// True for a separator of this system: "\" and "/" on Windows, where the
// system takes both; "/" alone on Linux, where "\" is part of a name.
inline bool IsPathSeparator(char c) {
  return c == kPathSeparator || (kPathSeparator == '\\' && c == '/');
}

// `folder` followed by a separator, unless it ends in one already.
std::string WithTrailingSeparator(const std::string& folder);

// `folder`, a separator and `name`; a folder that ends in a separator gets
// no second one.
std::string JoinPath(const std::string& folder, const std::string& name);

// True for a path that does not depend on the current folder: one starting
// with a drive ("C:") or a server ("\\server") on Windows, with "/" on Linux.
bool IsAbsolutePath(const std::string& path);

// `path` made absolute against the current folder; an absolute path is
// returned as it is.
std::string AbsolutePath(const std::string& path);

}  // namespace platform
