#include "package/gzip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <utility>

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
// Time 0, no name, no extra flags, and the system byte "unknown", so that the
// output depends on the content alone.
constexpr unsigned char kGzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 255};

using Sink = std::function<bool(const unsigned char* data, size_t size)>;

struct Compressed {
  bool ok = false;
  std::vector<unsigned char> bytes;
  uLong crc = 0;
  size_t length = 0;
};

// Compresses one block. Every block but the last ends with a sync flush, which
// leaves the stream open and on a byte boundary so that the next block's
// output can follow it directly; the last one finishes the stream.
Compressed DeflateBlock(const std::vector<unsigned char>& input,
                        const std::vector<unsigned char>& dictionary, bool last) {
  Compressed result;
  result.length = input.size();
  result.crc = crc32(0L, input.data(), static_cast<uInt>(input.size()));
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return result;
  }
  if (!dictionary.empty() && deflateSetDictionary(&stream, dictionary.data(),
                                                  static_cast<uInt>(dictionary.size())) != Z_OK) {
    deflateEnd(&stream);
    return result;
  }
  result.bytes.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
  stream.next_in = const_cast<unsigned char*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = result.bytes.data();
  stream.avail_out = static_cast<uInt>(result.bytes.size());
  const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool complete = last ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0;
  result.bytes.resize(result.bytes.size() - stream.avail_out);
  deflateEnd(&stream);
  result.ok = complete;
  return result;
}

}  // namespace

// One gzip stream compressed in blocks on every core, handed to the sink in
// order as the blocks are done.
struct GzipWriter::Deflater {
  Sink sink;
  bool active = false;
  bool failed = false;
  std::vector<unsigned char> block;
  std::vector<unsigned char> dictionary;
  std::deque<std::future<Compressed>> inFlight;
  size_t mostInFlight = 2;
  std::launch policy = std::launch::deferred;
  uLong crc = 0;
  uint64_t length = 0;

  ~Deflater() { Abandon(); }

  bool Start(Sink output, unsigned workers) {
    Abandon();
    sink = std::move(output);
    const unsigned cores =
        std::max(1u, workers != 0 ? workers : std::thread::hardware_concurrency());
    // With one core the blocks are compressed one after the other on the
    // caller's thread: the same bytes, without threads.
    policy = cores > 1 ? std::launch::async : std::launch::deferred;
    mostInFlight = 2 * size_t{cores};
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
    while (!inFlight.empty() && !failed)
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

  // Waits for what is still being compressed and drops it.
  void Abandon() {
    for (std::future<Compressed>& pending : inFlight) {
      if (pending.valid())
        pending.wait();
    }
    inFlight.clear();
    active = false;
  }

 private:
  void Submit(bool last) {
    std::vector<unsigned char> input;
    input.swap(block);
    std::vector<unsigned char> given = std::move(dictionary);
    // Only full blocks come before another, so the dictionary of the next is
    // always the end of this one.
    const size_t keep = std::min(input.size(), kDictionarySize);
    dictionary.assign(input.end() - static_cast<std::ptrdiff_t>(keep), input.end());
    inFlight.push_back(std::async(policy, [input = std::move(input), given = std::move(given),
                                           last] { return DeflateBlock(input, given, last); }));
    block.reserve(kBlockSize);
    while (inFlight.size() >= mostInFlight && !failed)
      WriteOldest();
  }

  void WriteOldest() {
    Compressed done = inFlight.front().get();
    inFlight.pop_front();
    if (!done.ok) {
      failed = true;
      return;
    }
    crc = crc32_combine(crc, done.crc, static_cast<z_off_t>(done.length));
    length += done.length;
    if (!done.bytes.empty() && !sink(done.bytes.data(), done.bytes.size()))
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
