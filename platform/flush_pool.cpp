#include "platform/flush_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/flush_entry.h"
#include "platform/thread.h"
#include "platform/worker_threads.h"

namespace platform {
namespace {

// Flushes under way at once. A journaling file system commits the flushes
// that wait together in one go, so that more of them at once cost little
// more than one.
constexpr size_t kThreads = 16;

// Written files are flushed in batches of this many, all of a batch at
// once, once the last of it is written: by then the system has had time to
// start writing them out by itself, and their flushes share commits.
constexpr size_t kBatch = 256;

// The most files held open at once; Hand waits beyond it.
constexpr size_t kMostHeld = 1024;

struct HeldFile {
  OutputFile file;
  std::string path;
};

}  // namespace

struct FlushPool::Impl {
  explicit Impl(bool flush) : flush(flush) {}

  void Fail(OsError error) {
    std::lock_guard<std::mutex> guard(lock);
    FailLocked(std::move(error));
  }

  void FailLocked(OsError error) {
    if (!failed) {
      failed = true;
      failure = std::move(error);
    }
  }

  // Starts the flushing threads with the first file; a thread that cannot
  // be started is done without, and where none was, Hand flushes each file
  // as it comes.
  void StartThreads() {
    for (size_t i = 0; i < kThreads; ++i) {
      ThreadHandle handle = StartThread(&Impl::RunFlusher, this);
      if (handle == nullptr)
        break;
      threads.push_back(handle);
    }
    started = true;
  }

  static unsigned long RunFlusher(void* self) {
    static_cast<Impl*>(self)->Flusher();
    return 0;
  }

  // Takes the oldest held file once its batch is written (or every file
  // once Finish asks), flushes it unless a flush failed before, and closes
  // it.
  void Flusher() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      ready.wait(guard, [this] { return released > 0 || ending; });
      if (released == 0)
        return;
      --released;
      HeldFile item = std::move(held.front());
      held.pop_front();
      ++busy;
      const bool flushNow = !failed && !abandoned;
      guard.unlock();
      OsError error;
      bool good = true;
      if (flushNow && !item.file.Flush()) {
        error = MakeOsError("flush", item.path);
        good = false;
      }
      if (!item.file.Close() && good) {
        error = MakeOsError("write", item.path);
        good = false;
      }
      guard.lock();
      if (!good)
        FailLocked(std::move(error));
      --busy;
      room.notify_one();
      if (held.empty() && busy == 0)
        drained.notify_all();
    }
  }

  // Flushes and closes every held file on the calling thread: where no
  // flushing thread could be started.
  void FlushHeldHere() {
    for (HeldFile& item : held) {
      if (!failed && !abandoned && !item.file.Flush())
        FailLocked(MakeOsError("flush", item.path));
      if (!item.file.Close())
        FailLocked(MakeOsError("write", item.path));
    }
    held.clear();
  }

  // Waits until every held file is flushed and closed, then lets the
  // flushing threads end.
  void Drain() {
    std::unique_lock<std::mutex> guard(lock);
    released = held.size();
    ready.notify_all();
    if (threads.empty()) {
      FlushHeldHere();
    } else {
      drained.wait(guard, [this] { return held.empty() && busy == 0; });
    }
    ending = true;
    ready.notify_all();
    guard.unlock();
    for (ThreadHandle handle : threads) {
      WaitForThread(handle);
      CloseThreadHandle(handle);
    }
    threads.clear();
    ending = false;
  }

  // Flushes every kept folder, several at a time; the calling thread takes
  // its share, and does all of it if no thread can be started.
  void FlushFolders() {
    const size_t count = heldFolders.size() + folders.size();
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i = next++; i < count && !failed; i = next++) {
        if (i < heldFolders.size()) {
          FolderHandle& folder = heldFolders[i];
          if (!folder.Flush())
            Fail(MakeOsError("flush", folder.Path()));
          folder.Close();
        } else if (!FlushEntry(folders[i - heldFolders.size()])) {
          Fail(MakeOsError("flush", folders[i - heldFolders.size()]));
        }
      }
    };
    RunOnThreads(std::min(kThreads, count), work);
    heldFolders.clear();
    folders.clear();
  }

  const bool flush;
  std::mutex lock;
  // Signalled when a batch is written, and when Finish asks for the rest.
  std::condition_variable ready;
  // Signalled when a flushing thread lets go of a file.
  std::condition_variable room;
  // Signalled when nothing is held or being flushed.
  std::condition_variable drained;
  // Written files waiting for their flush, oldest first, and how many are
  // being flushed; both under the lock.
  std::deque<HeldFile> held;
  size_t busy = 0;
  // The oldest held files that may be flushed now.
  size_t released = 0;
  bool started = false;
  // Set when the pool goes without Finish: what it still holds is closed.
  std::atomic<bool> abandoned{false};
  bool ending = false;
  std::vector<ThreadHandle> threads;
  // The folders, in the order they were handed over: those held open, and
  // those to be opened by their paths.
  std::vector<FolderHandle> heldFolders;
  std::vector<std::string> folders;
  // Set under the lock; read without it by the folders' flushing, which
  // stops at the first failure.
  std::atomic<bool> failed{false};
  OsError failure;
};

FlushPool::FlushPool(bool flush) : impl_(std::make_unique<Impl>(flush)) {}

FlushPool::~FlushPool() {
  // Files that nobody waits for any more are closed, not flushed.
  impl_->abandoned = true;
  impl_->Drain();
}

bool FlushPool::Hand(OutputFile file, std::string path) {
  Impl& impl = *impl_;
  if (!impl.flush) {
    if (!file.Close())
      impl.Fail(MakeOsError("write", path));
    return !impl.failed;
  }
  std::unique_lock<std::mutex> guard(impl.lock);
  if (!impl.started)
    impl.StartThreads();
  if (impl.threads.empty()) {
    // Without flushing threads each file is flushed as it comes.
    impl.held.push_back({std::move(file), std::move(path)});
    impl.FlushHeldHere();
    return !impl.failed;
  }
  impl.room.wait(guard, [&impl] { return impl.held.size() + impl.busy < kMostHeld; });
  impl.held.push_back({std::move(file), std::move(path)});
  if (impl.held.size() - impl.released >= kBatch) {
    impl.released = impl.held.size();
    impl.ready.notify_all();
  }
  return !impl.failed;
}

bool FlushPool::HandFolder(std::string path) {
  Impl& impl = *impl_;
  if (impl.flush)
    impl.folders.push_back(std::move(path));
  return !impl.failed;
}

bool FlushPool::HandFolder(FolderHandle folder) {
  Impl& impl = *impl_;
  if (impl.flush)
    impl.heldFolders.push_back(std::move(folder));
  return !impl.failed;
}

bool FlushPool::Finish(OsError* failure) {
  Impl& impl = *impl_;
  impl.Drain();
  if (!impl.failed)
    impl.FlushFolders();
  if (!impl.failed)
    return true;
  StoreError(failure, impl.failure);
  return false;
}

}  // namespace platform
