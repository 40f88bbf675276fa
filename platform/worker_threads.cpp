/*
 * Runs one shared function on several threads at once, the caller's among them, and joins them
 * all.
 */
#include "platform/worker_threads.h"

#include <vector>

#include "platform/thread.h"

namespace platform {
namespace {

unsigned long RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

void RunOnThreads(size_t threads, const std::function<void()>& work) {
  void* parameter = const_cast<std::function<void()>*>(&work);
  std::vector<ThreadHandle> started;
  // Starts at 1 because the caller is the first thread: 4 starts three more, 0 or 1 none.
  for (size_t i = 1; i < threads; ++i) {
    ThreadHandle handle = StartThread(RunWork, parameter);
    if (handle == nullptr)
      break;
    started.push_back(handle);
  }
  work();
  // The threads use the caller's `work` through a pointer, so none may outlive this call.
  for (ThreadHandle handle : started) {
    WaitForThread(handle);
    CloseThreadHandle(handle);
  }
}

}  // namespace platform
