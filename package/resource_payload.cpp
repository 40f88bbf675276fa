#include "package/resource_payload.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "package/gzip.h"
#include "package/resource_gzip.h"

namespace {

// Eight blocks of 256 KiB: large enough that each hand-over between the
// threads carries many files' worth of bytes and each large write is one
// system call, small enough to stay in the processors' caches between
// being decompressed and being written.
constexpr size_t kBlockSize = 256 * 1024;
constexpr uint64_t kBlockCount = 8;

// Thousandths of the expected bytes; 0 while nothing is expected. Bytes
// beyond the expected ones take the value past 1000, as far as a 32-bit word
// goes.
uint32_t ThousandthsOf(uint64_t taken, uint64_t expected) {
  if (expected == 0)
    return 0;
  double thousandths = static_cast<double>(taken) / static_cast<double>(expected) * 1000.0;
  if (thousandths >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(thousandths);
}

}  // namespace

struct ResourcePayload::Shared : public DecodeTarget {
  // A block's bytes are left as the system gives them, not cleared: the
  // memory is first touched as the decompressing thread fills it, on that
  // thread, instead of all at once on the thread that stages the files
  // before the first byte can arrive.
  struct Block {
    std::unique_ptr<unsigned char[]> bytes{new unsigned char[kBlockSize]};
    size_t used = 0;
  };

  Shared(const platform::ResourceRef& ref, std::string name)
      : ref(ref), name(std::move(name)), decoder(this->name, GzipDecoder::Check::kByReader) {}

  // The decompressing side: room in the block being filled, taking the next
  // free one when it is full and waiting while none is.
  std::pair<unsigned char*, size_t> Room() override {
    if (filling == nullptr) {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [this] { return closed || filled - taken < kBlockCount; });
      if (closed)
        return {nullptr, 0};
      filling = &blocks[filled % kBlockCount];
      filling->used = 0;
    }
    return {filling->bytes.get() + filling->used, kBlockSize - filling->used};
  }

  bool Filled(size_t size) override {
    filling->used += size;
    if (filling->used == kBlockSize)
      Hand();
    return true;
  }

  // Hands the block being filled over to the taking side.
  void Hand() {
    std::lock_guard<std::mutex> guard(lock);
    filling = nullptr;
    ++filled;
    changed.notify_all();
  }

  const platform::ResourceRef ref;
  const std::string name;
  GzipDecoder decoder;

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Block> blocks = std::vector<Block>(kBlockCount);
  // Blocks handed over and blocks taken and given back since the start; the
  // block of count n is blocks[n % kBlockCount].
  uint64_t filled = 0;
  uint64_t taken = 0;
  // The taking side has stopped; the decompression ends.
  bool closed = false;
  // The decompression has ended, with `outcome`.
  bool done = false;
  PackageRead outcome = PackageRead::kGood;
  platform::OsError failure;

  // Used by the decompressing side alone.
  Block* filling = nullptr;

  // Used by the taking side alone.
  Block* current = nullptr;
  size_t at = 0;
  uint64_t bytesTaken = 0;
  GzipCheck check;
};

ResourcePayload::ResourcePayload(const platform::ResourceRef& ref, std::string name,
                                 uint64_t expectedBytes, ProgressCallback progress)
    : shared_(std::make_unique<Shared>(ref, std::move(name))),
      expectedBytes_(expectedBytes),
      progress_(std::move(progress)) {
  try {
    thread_ = std::thread(Decompress, shared_.get());
  } catch (const std::system_error& error) {
    shared_->done = true;
    shared_->outcome = PackageRead::kFailed;
    shared_->failure =
        platform::MakeOsError("start decompressing", shared_->name, error.code().value());
  }
}

ResourcePayload::~ResourcePayload() {
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->closed = true;
  }
  shared_->changed.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void ResourcePayload::Decompress(Shared* shared) {
  platform::OsError failure;
  PackageRead outcome =
      DecodeResource(shared->ref, shared->name, shared->decoder, *shared, &failure);
  // The last block is handed over however little it holds.
  if (outcome == PackageRead::kGood && shared->filling != nullptr && shared->filling->used > 0)
    shared->Hand();
  std::lock_guard<std::mutex> guard(shared->lock);
  shared->done = true;
  shared->outcome = outcome;
  shared->failure = std::move(failure);
  shared->changed.notify_all();
}

PayloadSource::Piece ResourcePayload::Next(size_t most) {
  Shared& shared = *shared_;
  if (shared.current != nullptr && shared.at == shared.current->used) {
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.current = nullptr;
    ++shared.taken;
    shared.changed.notify_all();
  }
  if (shared.current == nullptr) {
    {
      std::unique_lock<std::mutex> guard(shared.lock);
      shared.changed.wait(guard, [&] { return shared.done || shared.taken < shared.filled; });
      if (shared.taken == shared.filled)
        return Piece();
      shared.current = &shared.blocks[shared.taken % kBlockCount];
    }
    shared.at = 0;
    shared.check.Add(shared.current->bytes.get(), shared.current->used);
    shared.bytesTaken += shared.current->used;
    if (progress_)
      progress_(ThousandthsOf(shared.bytesTaken, expectedBytes_));
  }
  Piece piece;
  piece.data = shared.current->bytes.get() + shared.at;
  piece.size = std::min(most, shared.current->used - shared.at);
  shared.at += piece.size;
  return piece;
}

PackageRead ResourcePayload::End(platform::OsError* error) {
  Shared& shared = *shared_;
  {
    std::unique_lock<std::mutex> guard(shared.lock);
    shared.changed.wait(guard, [&] { return shared.done; });
  }
  if (shared.outcome != PackageRead::kGood) {
    platform::StoreError(error, shared.failure);
    return shared.outcome;
  }
  return shared.check.Prove(shared.decoder, shared.name, error);
}
