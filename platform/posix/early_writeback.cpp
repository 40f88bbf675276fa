#include "platform/early_writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// The pause between two rounds. Measured on this project's benchmark
// packages: shorter pauses leave less for the final flush, and each round
// costs the writing threads next to nothing, since the system does the
// writing; 10 ms is as good as 5 ms on both and a round is seldom shorter.
constexpr std::chrono::milliseconds kPause(10);

}  // namespace

struct EarlyWriteback::Impl {
  int folder = -1;
  std::mutex lock;
  std::condition_variable stopped;
  bool stop = false;
  std::atomic<unsigned> rounds{0};
  std::thread thread;

  void Run() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stop) {
      guard.unlock();
      if (::syncfs(folder) == 0)
        ++rounds;
      guard.lock();
      stopped.wait_for(guard, kPause, [this] { return stop; });
    }
  }
};

EarlyWriteback::EarlyWriteback(const std::string& folder) : impl_(std::make_unique<Impl>()) {
  impl_->folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (impl_->folder < 0)
    return;
  try {
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
  } catch (const std::system_error&) {
    // Without the thread the final flush simply has more to do.
  }
}

EarlyWriteback::~EarlyWriteback() {
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->stop = true;
  }
  impl_->stopped.notify_all();
  if (impl_->thread.joinable())
    impl_->thread.join();
  if (impl_->folder >= 0)
    ::close(impl_->folder);
}

unsigned EarlyWriteback::Rounds() const {
  return impl_->rounds.load();
}

}  // namespace platform
