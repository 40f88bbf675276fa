#include "package/gzip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The input is cut into blocks of this size at fixed offsets, whatever the
// pieces it is written in, and the blocks are compressed side by side. The
// cut depends on the content's length alone, so the same content gives the
// same bytes on any number of cores.
constexpr size_t kBlockSize = 512 * 1024;
// Each block is compressed with the 32 KiB before it as its dictionary, so
// that cutting costs next to nothing in size: only the few bytes with which
// each block ends on a byte boundary.
constexpr size_t kDictionarySize = 32 * 1024;
constexpr size_t kWriterBuffer = 1024 * 1024;
// A bare deflate stream: the gzip header and trailer are written here.
constexpr int kRawWindowBits = -15;
// zlib's largest memory level: a hash table twice the default's, so that
// fewer strings share a chain. Measured on a folder of 20,000 small files
// and on one of 2,000 large ones, it compresses with 5-10% less work for
// 0.05-0.1% more bytes. Each block's stream takes 256 KiB more.
constexpr int kMemoryLevel = 9;
// Time 0, no name, no extra flags, and the system byte "unknown", so that the
// output depends on the content alone.
constexpr unsigned char kGzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 255};

using Sink = std::function<bool(const unsigned char* data, size_t size)>;

// One block of the stream: its content, the 32 KiB before it, and once done
// its compressed bytes. The buffers keep their room from block to block, so
// that no block's memory is fresh from the system.
struct Block {
  std::vector<unsigned char> dictionary;
  std::vector<unsigned char> input;
  bool last = false;
  // Filled by the compression: output holds `outputSize` bytes, and is never
  // made smaller, so that growing it again writes no zeros over it.
  std::vector<unsigned char> output;
  size_t outputSize = 0;
  uLong crc = 0;
  bool ok = false;
  bool done = false;
};

// Compresses one block. Every block but the last ends with a sync flush, which
// leaves the stream open and on a byte boundary so that the next block's
// output can follow it directly; the last one finishes the stream.
void DeflateBlock(Block* block) {
  block->ok = false;
  block->outputSize = 0;
  const std::vector<unsigned char>& input = block->input;
  block->crc = crc32(0L, input.data(), static_cast<uInt>(input.size()));
  // Each block has a stream made new, not one reset: the output must depend
  // on the block and its dictionary alone.
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return;
  }
  if (!block->dictionary.empty() &&
      deflateSetDictionary(&stream, block->dictionary.data(),
                           static_cast<uInt>(block->dictionary.size())) != Z_OK) {
    deflateEnd(&stream);
    return;
  }
  const size_t room = deflateBound(&stream, static_cast<uLong>(input.size())) + 16;
  if (block->output.size() < room)
    block->output.resize(room);
  stream.next_in = const_cast<unsigned char*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = block->output.data();
  stream.avail_out = static_cast<uInt>(room);
  const int status = deflate(&stream, block->last ? Z_FINISH : Z_SYNC_FLUSH);
  block->ok = block->last ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0;
  block->outputSize = room - stream.avail_out;
  deflateEnd(&stream);
}

}  // namespace

// One gzip stream compressed in blocks on every core, handed to the sink in
// order as the blocks are done. The blocks in flight lie in a ring: the
// caller fills them in turn, threads started once for the stream compress
// them, and the caller writes out the oldest when it needs its place.
struct GzipWriter::Deflater {
  Sink sink;
  bool active = false;
  bool failed = false;
  // The content of the next block, and the 32 KiB before it.
  std::vector<unsigned char> block;
  std::vector<unsigned char> dictionary;
  std::vector<Block> ring;
  // Blocks counted from the start of the stream: handed over, taken by a
  // thread, written out.
  uint64_t submitted = 0;
  uint64_t taken = 0;
  uint64_t written = 0;
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable work;
  std::condition_variable finished;
  bool stopping = false;
  uLong crc = 0;
  uint64_t length = 0;

  ~Deflater() { Abandon(); }

  bool Start(Sink output, unsigned workers) {
    Abandon();
    sink = std::move(output);
    const unsigned cores =
        std::max(1u, workers != 0 ? workers : std::thread::hardware_concurrency());
    ring.resize(2 * size_t{cores});
    // With one core the blocks are compressed one after the other on the
    // caller's thread: the same bytes, without threads.
    if (cores > 1) {
      for (unsigned i = 0; i < cores; ++i)
        threads.emplace_back([this] { Compress(); });
    }
    failed = false;
    crc = crc32(0L, Z_NULL, 0);
    length = 0;
    block.clear();
    block.reserve(kBlockSize);
    dictionary.clear();
    active = sink(kGzipHeader, sizeof kGzipHeader);
    failed = !active;
    return active;
  }

  bool Add(const unsigned char* data, size_t size) {
    while (size > 0 && !failed) {
      const size_t step = std::min(size, kBlockSize - block.size());
      block.insert(block.end(), data, data + step);
      data += step;
      size -= step;
      if (block.size() == kBlockSize)
        Submit(false);
    }
    return !failed;
  }

  bool Finish() {
    if (!failed)
      Submit(true);
    while (written < submitted && !failed)
      WriteOldest();
    if (!failed) {
      unsigned char trailer[8];
      const uint64_t size = length & 0xffffffffu;
      for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<unsigned char>(crc >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(size >> (8 * i));
      }
      failed = !sink(trailer, sizeof trailer);
    }
    Abandon();
    return !failed;
  }

  // Stops the threads once the blocks they hold are done, and drops what is
  // still waiting.
  void Abandon() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    work.notify_all();
    for (std::thread& thread : threads)
      thread.join();
    threads.clear();
    stopping = false;
    submitted = taken = written = 0;
    active = false;
  }

 private:
  Block& Slot(uint64_t sequence) { return ring[static_cast<size_t>(sequence % ring.size())]; }

  void Submit(bool last) {
    // The ring is full: the oldest block's place is needed.
    while (submitted - written == ring.size() && !failed)
      WriteOldest();
    if (failed)
      return;
    Block& next = Slot(submitted);
    // The buffers swap places, so that each keeps the room it had.
    next.input.swap(block);
    block.clear();
    block.reserve(kBlockSize);
    next.dictionary.swap(dictionary);
    // Only full blocks come before another, so the dictionary of the next is
    // always the end of this one.
    const size_t keep = std::min(next.input.size(), kDictionarySize);
    dictionary.assign(next.input.end() - static_cast<std::ptrdiff_t>(keep), next.input.end());
    next.last = last;
    next.done = false;
    if (threads.empty()) {
      DeflateBlock(&next);
      next.done = true;
      ++submitted;
      ++taken;
      return;
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      ++submitted;
    }
    work.notify_one();
  }

  // What each thread does: compresses the blocks in the order they came.
  void Compress() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      work.wait(hold, [this] { return stopping || taken < submitted; });
      if (stopping)
        return;
      Block& mine = Slot(taken++);
      hold.unlock();
      DeflateBlock(&mine);
      hold.lock();
      mine.done = true;
      finished.notify_all();
    }
  }

  void WriteOldest() {
    Block& oldest = Slot(written);
    {
      std::unique_lock<std::mutex> hold(lock);
      finished.wait(hold, [&] { return oldest.done; });
    }
    ++written;
    if (!oldest.ok) {
      failed = true;
      return;
    }
    crc = crc32_combine(crc, oldest.crc, static_cast<z_off_t>(oldest.input.size()));
    length += oldest.input.size();
    if (oldest.outputSize != 0 && !sink(oldest.output.data(), oldest.outputSize))
      failed = true;
  }
};

GzipWriter::GzipWriter(unsigned workers)
    : deflater_(std::make_unique<Deflater>()), workers_(workers) {}

GzipWriter::~GzipWriter() = default;

bool GzipWriter::Open(const std::string& path, platform::OsError* error) {
  platform::FileStream out;
  if (!out.Open(path, "wb")) {
    platform::StoreError(error, platform::MakeOsError("create", path));
    return false;
  }
  return Open(std::move(out), path, error);
}

bool GzipWriter::Open(platform::FileStream out, const std::string& path, platform::OsError* error) {
  path_ = path;
  compressedBytes_ = 0;
  writeFailed_ = false;
  out_ = std::move(out);
  out_.SetBufferSize(kWriterBuffer);
  const bool started = deflater_->Start(
      [this](const unsigned char* bytes, size_t count) {
        const bool written = out_.Write(bytes, count);
        compressedBytes_ += written ? count : 0;
        writeFailed_ = writeFailed_ || !written;
        return written;
      },
      workers_);
  if (!started) {
    platform::StoreError(error, platform::MakeOsError("write", path_, out_.Error()));
    out_.Close();
    return false;
  }
  return true;
}

bool GzipWriter::Write(const void* data, size_t size, platform::OsError* error) {
  if (!deflater_->active) {
    platform::StoreError(error,
                         platform::MakeTextError("compress", path_, "the stream is not open"));
    return false;
  }
  if (deflater_->Add(static_cast<const unsigned char*>(data), size))
    return true;
  ReportFailure(error);
  return false;
}

bool GzipWriter::Close(platform::OsError* error) {
  if (!deflater_->active)
    return out_.Close();
  const bool finished = deflater_->Finish();
  const bool closed = out_.Close();
  if (!finished) {
    ReportFailure(error);
  } else if (!closed) {
    platform::StoreError(error, platform::MakeOsError("write", path_, out_.Error()));
  }
  return finished && closed;
}

void GzipWriter::ReportFailure(platform::OsError* error) const {
  if (writeFailed_) {
    platform::StoreError(error, platform::MakeOsError("write", path_, out_.Error()));
  } else {
    platform::StoreError(error, platform::MakeTextError("compress", path_, "zlib failed"));
  }
}

std::vector<unsigned char> GzipBytes(const std::vector<unsigned char>& data, unsigned workers) {
  std::vector<unsigned char> gzip;
  GzipWriter::Deflater deflater;
  const auto append = [&](const unsigned char* bytes, size_t count) {
    gzip.insert(gzip.end(), bytes, bytes + count);
    return true;
  };
  if (!deflater.Start(append, workers) || !deflater.Add(data.data(), data.size()) ||
      !deflater.Finish())
    gzip.clear();
  return gzip;
}
