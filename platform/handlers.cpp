/*
 * Opens files through an installed handler, or through the system shell when none is set. A mutex
 * guards the handler; the window flag is atomic and reaches only the system shell.
 */
#include <atomic>
#include <mutex>

#include "platform/backend.h"
#include "platform/shell.h"

namespace platform {
namespace {

std::mutex handlerLock;
ShellHandler shellHandler;
std::atomic<bool> shellWindowsShown{true};

template <typename Handler>
Handler Current(const Handler& handler) {
  std::lock_guard<std::mutex> guard(handlerLock);
  return handler;
}

}  // namespace

void SetShellHandler(ShellHandler handler) {
  std::lock_guard<std::mutex> guard(handlerLock);
  shellHandler = std::move(handler);
}

void SetShellWindowsShown(bool shown) {
  shellWindowsShown = shown;
}

bool OpenInShell(const std::string& file, const std::string& workingFolder) {
  // Calls a copy after the lock is released, so a handler may itself call SetShellHandler without
  // deadlock.
  if (ShellHandler handler = Current(shellHandler))
    return handler(file, workingFolder);
  return backend::OpenInSystemShell(file, workingFolder, shellWindowsShown);
}

}  // namespace platform
