#include "platform/flush_pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/flush_entry.h"
#include "platform/worker_threads.h"

namespace platform {
namespace {

// Flushes under way at once. A journaling file system commits the flushes
// that wait together in one go, so that more of them at once cost little
// more than one.
constexpr size_t kThreads = 16;

}  // namespace

struct FlushPool::Impl {
  explicit Impl(bool flush) : flush(flush) {}

  void Fail(OsError error) {
    std::lock_guard<std::mutex> guard(lock);
    if (!failed) {
      failed = true;
      failure = std::move(error);
    }
  }

  // Flushes every kept path, several at a time; the calling thread takes
  // its share, and does all of it if no thread can be started.
  void FlushAll() {
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i = next++; i < paths.size() && !failed; i = next++) {
        if (!FlushEntry(paths[i]))
          Fail(MakeOsError("flush", paths[i]));
      }
    };
    RunOnThreads(std::min(kThreads, paths.size()), work);
    paths.clear();
  }

  const bool flush;
  // Files first, in the order they were written, then the folders.
  std::vector<std::string> paths;
  std::mutex lock;
  // Set under the lock; read without it by the flushing threads, which stop
  // at the first failure.
  std::atomic<bool> failed{false};
  OsError failure;
};

FlushPool::FlushPool(bool flush) : impl_(std::make_unique<Impl>(flush)) {}

FlushPool::~FlushPool() = default;

bool FlushPool::Hand(OutputFile file, std::string path) {
  Impl& impl = *impl_;
  if (!file.Close()) {
    impl.Fail(MakeOsError("write", path));
    return false;
  }
  if (impl.flush)
    impl.paths.push_back(std::move(path));
  return !impl.failed;
}

bool FlushPool::HandFolder(FolderHandle folder) {
  Impl& impl = *impl_;
  if (impl.flush)
    impl.paths.push_back(folder.Path());
  folder.Close();
  return !impl.failed;
}

bool FlushPool::Finish(OsError* failure) {
  Impl& impl = *impl_;
  if (!impl.failed)
    impl.FlushAll();
  if (!impl.failed)
    return true;
  StoreError(failure, impl.failure);
  return false;
}

}  // namespace platform
