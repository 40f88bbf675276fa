#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/thread.h"

namespace platform {
namespace {

// What a handle and its running thread share; whichever lets go last frees it.
struct ThreadState {
  ThreadProc proc = nullptr;
  void* parameter = nullptr;
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
};

struct Handle {
  std::shared_ptr<ThreadState> state;
};

void* ThreadMain(void* raw) {
  auto* keep = static_cast<std::shared_ptr<ThreadState>*>(raw);
  std::shared_ptr<ThreadState> state = std::move(*keep);
  delete keep;
  state->proc(state->parameter);
  {
    std::lock_guard<std::mutex> guard(state->lock);
    state->finished = true;
  }
  state->done.notify_all();
  return nullptr;
}

}  // namespace

ThreadHandle StartThread(ThreadProc proc, void* parameter) {
  auto state = std::make_shared<ThreadState>();
  state->proc = proc;
  state->parameter = parameter;
  auto* forThread = new std::shared_ptr<ThreadState>(state);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int result = pthread_create(&thread, &attributes, ThreadMain, forThread);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    delete forThread;
    errno = result;
    return nullptr;
  }
  return new Handle{state};
}

bool WaitForThread(ThreadHandle handle, int timeoutMs) {
  if (handle == nullptr)
    return false;
  ThreadState& state = *static_cast<Handle*>(handle)->state;
  std::unique_lock<std::mutex> guard(state.lock);
  if (timeoutMs < 0) {
    state.done.wait(guard, [&] { return state.finished; });
    return true;
  }
  return state.done.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return state.finished; });
}

void CloseThreadHandle(ThreadHandle handle) {
  delete static_cast<Handle*>(handle);
}

}  // namespace platform
