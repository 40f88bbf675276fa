#pragma once

#include <string>

// A UTF-8 path in the form the wide ("W") functions take: UTF-16, and in the
// "\\?\" form when it is long, since without it most functions stop at 259
// characters (248 for a folder that is made). The "\\?\" form turns off the
// system's reading of the path ("/" as a separator, "." and "..", trailing
// dots and spaces), so the path is made full by the system first: what it
// names is exactly what a short path would name.
namespace platform {

std::wstring SystemPath(const std::string& path);

}  // namespace platform
