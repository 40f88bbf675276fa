#include <windows.h>

#include "platform/thread.h"

namespace platform {
namespace {

struct Start {
  ThreadProc proc;
  void* parameter;
};

DWORD WINAPI ThreadMain(void* raw) {
  Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  return static_cast<DWORD>(start.proc(start.parameter));
}

}  // namespace

ThreadHandle StartThread(ThreadProc proc, void* parameter) {
  auto* start = new Start{proc, parameter};
  HANDLE handle = ::CreateThread(nullptr, 0, ThreadMain, start, 0, nullptr);
  if (handle == nullptr) {
    delete start;
    return nullptr;
  }
  return handle;
}

bool WaitForThread(ThreadHandle handle, int timeoutMs) {
  if (handle == nullptr)
    return false;
  DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  return ::WaitForSingleObject(static_cast<HANDLE>(handle), wait) == WAIT_OBJECT_0;
}

void CloseThreadHandle(ThreadHandle handle) {
  if (handle != nullptr)
    ::CloseHandle(static_cast<HANDLE>(handle));
}

}  // namespace platform
