#pragma once

// How this system's own programs spell things, so that the updater's texts
// read as people on it expect.
namespace platform {

#ifdef _WIN32
// Windows programs take options with a slash (/S, /D=DIR) as well as the
// long ones that Linux programs take.
inline constexpr bool kSlashOptions = true;
// Windows' own tools expect lines of text to end in CR LF.
inline constexpr char kLineEnd[] = "\r\n";
#else
inline constexpr bool kSlashOptions = false;
inline constexpr char kLineEnd[] = "\n";
#endif

}  // namespace platform
