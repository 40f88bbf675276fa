#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Paths are narrow UTF-8 strings, and this module is the one place that
// knows how they are put together and taken apart. Code never writes a
// separator literal: it joins with Join, so that the same routine forms
// "C:\a\b" on Windows and "/a/b" on Linux.
//
// One rule for separators at the end: a folder path never ends in a
// separator, except a root, which is nothing without it: "/" on Linux;
// "C:\", "\" and a share's "\\server\share\" on Windows (also behind the
// "\\?\" and "\\?\UNC\" prefixes). Every folder path the updater keeps or
// hands on follows it; NormalFolder brings one given from outside (typed by
// a person, read from the system) into that form. A relative path never
// begins or ends in a separator, and the empty relative path stands for the
// folder it is relative to.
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

// The longest path the system's file functions take, counted as
// SystemPathLength counts: on Windows 32,767 UTF-16 units with the NUL,
// reached through the "\\?\" form, whose "\\?\UNC\" for a share takes six
// units more than the share's own "\\", so 32,760 units of path; on Linux
// 4095 bytes. The packer, which builds for either system, needs both numbers.
inline constexpr size_t kLongestPathOnWindows = 32767 - 1 - 6;
inline constexpr size_t kLongestPathOnLinux = 4095;
// How deeply folders can nest in such a path: every level takes at least a
// one-character name and a separator.
inline constexpr size_t kDeepestFolderOnWindows = (kLongestPathOnWindows - 1) / 2;
inline constexpr size_t kDeepestFolderOnLinux = (kLongestPathOnLinux - 1) / 2;
#ifdef _WIN32
inline constexpr size_t kLongestPath = kLongestPathOnWindows;
inline constexpr size_t kDeepestFolder = kDeepestFolderOnWindows;
#else
inline constexpr size_t kLongestPath = kLongestPathOnLinux;
inline constexpr size_t kDeepestFolder = kDeepestFolderOnLinux;
#endif

// The length of `path` (UTF-8) as the system counts it: UTF-16 units on
// Windows, bytes on Linux.
size_t SystemPathLength(std::string_view path);

// True for a separator of this system: "\" and "/" on Windows, where the
// system takes both; "/" alone on Linux, where "\" is part of a name.
inline bool IsPathSeparator(char c) {
  return c == kPathSeparator || (kPathSeparator == '\\' && c == '/');
}

// `name` (a relative path: one level, or several joined by separators)
// inside `folder`: "C:\Q" and "a\b" give "C:\Q\a\b", the root "/" and "a"
// give "/a". An empty `folder` leaves `name` relative, an empty `name`
// gives `folder` itself; so relative paths join like absolute ones. A
// `folder` handed over with std::move is extended in place.
std::string Join(std::string folder, std::string_view name);

// The folder above `path`: "/a/b" gives "/a", "/a" gives "/", a relative
// "a/b" gives "a" and a single level "a" gives "", the folder it is
// relative to. A root has nothing above it and is given back as it is.
// Separators at the end of `path` are passed over.
std::string Parent(const std::string& path);

// The last level of `path`: "b" for "/a/b" (and for "/a/b/"), "a" for "a";
// empty for a root.
std::string NameOf(const std::string& path);

// `path` relative to `folder`, when it lies inside it: "/q/a/b" relative to
// "/q" is "a/b", and `folder` itself gives "". Nothing when `path` lies
// elsewhere ("/qa" is not inside "/q"). Levels compare as the system
// compares names (on Windows without regard to letter case in any script,
// as CompareStringOrdinal does, and with either
// separator).
std::optional<std::string> RelativeTo(const std::string& folder, const std::string& path);

// `folder` in the form of the rule above: the separators at its end
// removed, unless they end a root, which keeps exactly one ("C:\\" gives
// "C:\", "/q//" gives "/q", "//" gives "/").
std::string NormalFolder(const std::string& folder);

// True for a path that does not depend on the current folder: one starting
// with a drive ("C:") or a server ("\\server") on Windows, with "/" on Linux.
bool IsAbsolutePath(const std::string& path);

// `path` made absolute against the current folder; an absolute path is
// returned as it is.
std::string AbsolutePath(const std::string& path);

}  // namespace platform
