#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/backend.h"

namespace platform::backend {

// A script has no window of its own here.
bool OpenInSystemShell(const std::string& file, const std::string& workingFolder,
                       bool /*showWindow*/) {
  if (::access(file.c_str(), R_OK) != 0)
    return false;
  // The script is named by an absolute path: the shell opens it after moving
  // to the working folder, and a name starting with "-" must not be taken for
  // one of the shell's options.
  std::string script = file;
  if (script.empty() || script[0] != '/') {
    char* current = ::getcwd(nullptr, 0);
    if (current == nullptr)
      return false;
    script = std::string(current) + "/" + script;
    std::free(current);
  }
  // As on Windows, no working folder means the current one; a working folder
  // that is not there is an error of the caller's, reported before anything
  // starts.
  if (!workingFolder.empty()) {
    struct stat info;
    if (::stat(workingFolder.c_str(), &info) != 0)
      return false;
    if (!S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
  }
  // Fork twice so that the script becomes nobody's child here: it is never
  // waited for and leaves no zombie behind. The first child moves to the
  // working folder, so that a failure there is still reported.
  pid_t child = ::fork();
  if (child < 0)
    return false;
  if (child == 0) {
    ::setsid();
    if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0)
      ::_exit(2);
    pid_t grandchild = ::fork();
    if (grandchild != 0)
      ::_exit(grandchild < 0 ? 1 : 0);
    ::execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return true;
  errno = WIFEXITED(status) && WEXITSTATUS(status) == 2 ? ENOENT : ECHILD;
  return false;
}

}  // namespace platform::backend
