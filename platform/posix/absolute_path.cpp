#include <unistd.h>

#include <cstdlib>

#include "platform/backend.h"
#include "platform/path.h"

// The current folder followed by the path, as it stands: "." and ".." are
// left for the system to follow, since a link on the way may lead elsewhere
// than the text suggests.
bool platform::backend::MakeAbsolute(const std::string& path, std::string* absolute) {
  if (path.empty())
    return false;
  char* current = ::getcwd(nullptr, 0);
  if (current == nullptr)
    return false;
  *absolute = Join(current, path);
  std::free(current);
  return true;
}
