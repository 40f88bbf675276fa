#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The levels of a path relative to an open folder, as the open-folder
// functions take it: separated by either slash, no empty, "." or ".." level.
namespace platform {

inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Checks `relative` and cuts it into its levels; false (ERROR_INVALID_NAME)
// when a level is empty, "." or "..".
inline bool RelativeLevels(const std::string& relative, std::vector<std::string>* levels) {
  levels->clear();
  std::string level;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && !IsSeparator(relative[i])) {
      level += relative[i];
      continue;
    }
    if (level.empty() || level == "." || level == "..") {
      ::SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    levels->push_back(level);
    level.clear();
  }
  return true;
}

}  // namespace platform
