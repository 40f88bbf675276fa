#include "platform/flush_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Flushes under way at once. A journaling file system commits the flushes
// that wait together in one go, so that more of them at once cost little
// more than one; past a few dozen the commits no longer grow.
constexpr size_t kThreads = 16;
// Files handed over and not yet taken by a thread: each holds a handle
// open, and the writer waits rather than open more.
constexpr size_t kMostWaiting = 64;

}  // namespace

struct FlushPool::Impl {
  // A file or a folder.
  struct Item {
    OutputFile file;
    FolderHandle folder;
    std::string path;
  };

  explicit Impl(bool flush) : flush(flush) {}

  // Flushes (where asked) and closes one file; false, with the failure
  // kept, if either failed.
  bool Settle(Item& item) {
    if (item.folder.IsOpen()) {
      if (flush && !item.folder.Flush()) {
        Fail(MakeOsError("flush", item.path));
        return false;
      }
      item.folder.Close();
      return true;
    }
    if (flush && !item.file.Flush()) {
      Fail(MakeOsError("flush", item.path));
      return false;
    }
    if (!item.file.Close()) {
      Fail(MakeOsError("write", item.path));
      return false;
    }
    return true;
  }

  void Fail(OsError error) {
    std::lock_guard<std::mutex> guard(lock);
    if (!failed) {
      failed = true;
      failure = std::move(error);
    }
  }

  void Work() {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return closing || !waiting.empty(); });
        if (waiting.empty())
          return;
        item = std::move(waiting.front());
        waiting.pop_front();
        ++busy;
        changed.notify_all();
      }
      // After a failure the files are still closed, never left open.
      if (failed) {
        item.file.Close();
        item.folder.Close();
      } else {
        Settle(item);
      }
      std::lock_guard<std::mutex> guard(lock);
      --busy;
      changed.notify_all();
    }
  }

  bool Take(Item item) {
    if (!flush)
      return Settle(item);
    if (!started)
      Start();
    if (threads.empty())
      return Settle(item);
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return waiting.size() < kMostWaiting; });
    if (failed)
      return false;
    waiting.push_back(std::move(item));
    changed.notify_all();
    return true;
  }

  // The threads start with the first file, so that a package of a few files
  // starts none it does not need. A thread that cannot start leaves the
  // work to the others, or, with none, to the writer.
  void Start() {
    started = true;
    for (size_t i = 0; i < kThreads; ++i) {
      try {
        threads.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> guard(lock);
      closing = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads)
      thread.join();
    threads.clear();
  }

  const bool flush;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Item> waiting;
  size_t busy = 0;
  bool closing = false;
  // Set under the lock; read without it by the threads, which only close
  // the files that come after a failure.
  std::atomic<bool> failed{false};
  OsError failure;
  std::vector<std::thread> threads;
  bool started = false;
};

FlushPool::FlushPool(bool flush) : impl_(std::make_unique<Impl>(flush)) {}

FlushPool::~FlushPool() {
  impl_->Stop();
}

bool FlushPool::Hand(OutputFile file, std::string path) {
  Impl::Item item;
  item.file = std::move(file);
  item.path = std::move(path);
  return impl_->Take(std::move(item));
}

bool FlushPool::HandFolder(FolderHandle folder) {
  Impl::Item item;
  item.path = folder.Path();
  item.folder = std::move(folder);
  return impl_->Take(std::move(item));
}

bool FlushPool::Finish(OsError* failure) {
  Impl& impl = *impl_;
  {
    std::unique_lock<std::mutex> guard(impl.lock);
    impl.changed.wait(guard, [&impl] { return impl.waiting.empty() && impl.busy == 0; });
  }
  impl.Stop();
  std::lock_guard<std::mutex> guard(impl.lock);
  if (!impl.failed)
    return true;
  StoreError(failure, impl.failure);
  return false;
}

}  // namespace platform
