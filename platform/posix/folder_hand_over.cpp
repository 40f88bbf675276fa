#include "platform/folder_hand_over.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Where the folders arrive in the new process.
constexpr int kParentDescriptor = 3;
constexpr int kFolderDescriptor = 4;

// A copy of `fd` above every descriptor the hand-over moves into place, so
// that putting one in place never overwrites the other.
int CopyAbove(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, kFolderDescriptor + 1);
}

// True if descriptor `fd` is an open folder, which is then kept from
// anything this process starts.
bool IsHandedFolder(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

bool FolderHandOver::Start(const FolderHandle& parent, const FolderHandle& folder,
                           const std::string& argument, OsError* error) {
  const int parentCopy = CopyAbove(parent.fd_);
  const int folderCopy = parentCopy < 0 ? -1 : CopyAbove(folder.fd_);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int code = folderCopy < 0 ? errno : 0;
  if (code == 0)
    code = ::posix_spawn_file_actions_init(&actions);
  if (code == 0) {
    code = ::posix_spawnattr_init(&attributes);
    if (code != 0)
      ::posix_spawn_file_actions_destroy(&actions);
  }
  if (code == 0) {
    // A moved descriptor loses its close-on-exec flag; the copies keep
    // theirs and go with the exec.
    for (int stream = 0; stream < 3 && code == 0; ++stream) {
      code = ::posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                                stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (code == 0)
      code = ::posix_spawn_file_actions_adddup2(&actions, parentCopy, kParentDescriptor);
    if (code == 0)
      code = ::posix_spawn_file_actions_adddup2(&actions, folderCopy, kFolderDescriptor);
    // A session of its own: no terminal, and no signal meant for the
    // updater's terminal or process group reaches it. Signals come back to
    // their defaults and none is blocked, whatever the updater's threads
    // had set.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    if (code == 0)
      code = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (code == 0)
      code = ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (code == 0) {
      code = ::posix_spawnattr_setflags(
          &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const std::string program = "/proc/self/exe";
    std::string first = kArgument;
    std::string second = argument;
    char* const arguments[] = {const_cast<char*>(program.c_str()), first.data(), second.data(),
                               nullptr};
    char* const environment[] = {nullptr};
    pid_t child = 0;
    if (code == 0) {
      code = ::posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environment);
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  if (parentCopy >= 0)
    ::close(parentCopy);
  if (folderCopy >= 0)
    ::close(folderCopy);
  if (code != 0) {
    StoreError(error, MakeOsError("start", "/proc/self/exe", code));
    return false;
  }
  return true;
}

bool FolderHandOver::Take(FolderHandle* parent, FolderHandle* folder) {
  parent->Close();
  folder->Close();
  if (!IsHandedFolder(kParentDescriptor) || !IsHandedFolder(kFolderDescriptor))
    return false;
  parent->fd_ = kParentDescriptor;
  parent->path_ = "(handed over)";
  folder->fd_ = kFolderDescriptor;
  folder->path_ = "(handed over)";
  return true;
}

}  // namespace platform
