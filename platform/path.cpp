#include "platform/path.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string WithTrailingSeparator(const std::string& folder) {
  if (!folder.empty() && IsPathSeparator(folder.back()))
    return folder;
  return folder + kPathSeparatorText;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return WithTrailingSeparator(folder) + name;
}

bool IsAbsolutePath(const std::string& path) {
  if (kPathSeparator == '\\') {
    return (path.size() >= 2 && path[1] == ':') ||
           (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
  }
  return !path.empty() && path[0] == '/';
}

std::string AbsolutePath(const std::string& path) {
  if (IsAbsolutePath(path))
    return path;
  std::error_code failure;
  std::filesystem::path absolute = std::filesystem::absolute(path, failure);
  return failure ? path : absolute.string();
}

}  // namespace platform
