#include "platform/thread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os_error.h"

// A detached std::thread, and beside it what the handle and the running
// thread share, so that the thread can be waited for without being joined.
namespace platform {
namespace {

// Whichever lets go last, the handle or the thread, frees it.
struct ThreadState {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
};

struct Handle {
  std::shared_ptr<ThreadState> state;
};

}  // namespace

ThreadHandle StartThread(ThreadProc proc, void* parameter) {
  auto state = std::make_shared<ThreadState>();
  try {
    std::thread([proc, parameter, state] {
      proc(parameter);
      {
        std::lock_guard<std::mutex> guard(state->lock);
        state->finished = true;
      }
      state->done.notify_all();
    }).detach();
  } catch (const std::system_error& failure) {
    SetLastOsError(failure.code().value());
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
