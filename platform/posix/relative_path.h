#pragma once

#include <cerrno>
#include <string>

// A path relative to an open folder, as the open-folder functions take it:
// levels separated by "/", none of them empty, "." or "..".
namespace platform {

// Checks `relative` and cuts off its last level: `*folder` gets what is
// above it (empty for the open folder itself), `*name` the last level. False
// (EINVAL) for a path that is empty, starts or ends with "/", or has an
// empty, "." or ".." level.
inline bool SplitRelative(const std::string& relative, std::string* folder, std::string* name) {
  if (relative.empty() || relative.front() == '/' || relative.back() == '/') {
    errno = EINVAL;
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('/', start);
    const std::string level = relative.substr(start, end - start);
    if (level.empty() || level == "." || level == "..") {
      errno = EINVAL;
      return false;
    }
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  const size_t last = relative.rfind('/');
  *folder = last == std::string::npos ? std::string() : relative.substr(0, last);
  *name = last == std::string::npos ? relative : relative.substr(last + 1);
  return true;
}

}  // namespace platform
