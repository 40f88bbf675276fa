#include "platform/thread.h"

#include <windows.h>

#include <memory>

// The system's own threads. A std::thread of this toolchain runs on a
// threading layer of its own, under which a thread started while earlier
// ones were ending sometimes never ran at all (the scan then never ended and
// the wizard waited for ever); the system's thread handle is also what the
// handle of a running thread is meant to be here: it can be waited for and
// closed while the thread goes on.
namespace platform {
namespace {

struct Start {
  ThreadProc proc;
  void* parameter;
};

DWORD WINAPI RunThread(LPVOID given) {
  std::unique_ptr<Start> start(static_cast<Start*>(given));
  return start->proc(start->parameter);
}

}  // namespace

ThreadHandle StartThread(ThreadProc proc, void* parameter) {
  auto start = std::make_unique<Start>(Start{proc, parameter});
  HANDLE thread = CreateThread(nullptr, 0, RunThread, start.get(), 0, nullptr);
  if (thread == nullptr)
    return nullptr;  // CreateThread left the system's error behind.
  start.release();
  return thread;
}

bool WaitForThread(ThreadHandle handle, int timeoutMs) {
  if (handle == nullptr)
    return false;
  const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  return WaitForSingleObject(static_cast<HANDLE>(handle), limit) == WAIT_OBJECT_0;
}

void CloseThreadHandle(ThreadHandle handle) {
  if (handle != nullptr)
    CloseHandle(static_cast<HANDLE>(handle));
}

}  // namespace platform
