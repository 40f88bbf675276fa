#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/backend.h"

extern char** environ;

namespace platform {
namespace {

// Closes the descriptors it holds when it goes, on every path out.
struct Descriptors {
  int fds[2] = {-1, -1};
  ~Descriptors() {
    for (int fd : fds) {
      if (fd >= 0)
        ::close(fd);
    }
  }
  void Close(int index) {
    if (fds[index] >= 0)
      ::close(fds[index]);
    fds[index] = -1;
  }
};

}  // namespace

bool RunProcess(const std::vector<std::string>& arguments, ProcessResult* result, OsError* error,
                bool* missing) {
  if (missing != nullptr)
    *missing = false;
  const std::string program = arguments.empty() ? std::string() : arguments[0];
  if (arguments.empty()) {
    StoreError(error, MakeOsError("start", program, EINVAL));
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child writes into a pipe that only it and this process hold: close
  // on exec keeps it out of any other child started meanwhile.
  Descriptors pipe;
  if (::pipe2(pipe.fds, O_CLOEXEC) != 0) {
    StoreError(error, MakeOsError("create a pipe for", program));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe.fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe.fds[1], 2);
  pid_t child = 0;
  int started = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    if (missing != nullptr)
      *missing = started == ENOENT;
    StoreError(error, MakeOsError("start", program, started));
    return false;
  }
  pipe.Close(1);

  result->output.clear();
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(pipe.fds[0], buffer, sizeof buffer);
    if (got > 0) {
      result->output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      StoreError(error, MakeOsError("wait for", program));
      return false;
    }
  }
  result->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

}  // namespace platform

void platform::backend::EndProcessNow() {
  ::kill(::getpid(), SIGKILL);
  // SIGKILL cannot be caught; this only satisfies the compiler.
  std::_Exit(137);
}
