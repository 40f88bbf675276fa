#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/backend.h"

namespace platform::backend {

void ShowSystemMessageBox(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

bool OpenInSystemShell(const std::string& file, const std::string& workingFolder) {
  if (::access(file.c_str(), R_OK) != 0)
    return false;
  // Fork twice so that the script becomes nobody's child here: it is never
  // waited for and leaves no zombie behind.
  pid_t child = ::fork();
  if (child < 0)
    return false;
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0)
      ::_exit(grandchild < 0 ? 1 : 0);
    if (::chdir(workingFolder.c_str()) != 0)
      ::_exit(127);
    ::execl("/bin/sh", "sh", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform::backend
