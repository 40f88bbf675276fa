#include "package/gzip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <functional>

namespace {

// zlib's window bits for a gzip wrapper rather than a bare deflate stream.
constexpr int kGzipWindowBits = 15 + 16;
// Compressed output is handed on in pieces of this size.
constexpr size_t kDeflateChunk = 256 * 1024;
constexpr size_t kWriterBuffer = 1024 * 1024;
// zlib counts input in 32-bit words; larger blocks are fed in pieces.
constexpr size_t kLargestFeed = size_t{1} << 30;

using Sink = std::function<bool(const unsigned char* data, size_t size)>;

}  // namespace

struct GzipWriter::Deflater {
  z_stream stream{};
  gz_header header{};
  bool active = false;
  std::vector<unsigned char> out = std::vector<unsigned char>(kDeflateChunk);

  ~Deflater() { End(); }

  bool Start() {
    stream = z_stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      return false;
    }
    active = true;
    // Time 0, no name and the system byte "unknown": the output depends on
    // the content alone.
    header = gz_header{};
    header.time = 0;
    header.os = 255;
    deflateSetHeader(&stream, &header);
    return true;
  }

  // Compresses `size` bytes (none to finish the stream with Z_FINISH) and
  // hands what comes out to `sink`. False if zlib fails or the sink does.
  bool Run(const unsigned char* data, size_t size, int flush, const Sink& sink) {
    if (size == 0 && flush == Z_NO_FLUSH)
      return true;
    do {
      size_t step = std::min(size, kLargestFeed);
      stream.next_in = const_cast<unsigned char*>(data);
      stream.avail_in = static_cast<uInt>(step);
      data += step;
      size -= step;
      int feedFlush = size == 0 ? flush : Z_NO_FLUSH;
      int result = Z_OK;
      do {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        result = deflate(&stream, feedFlush);
        if (result == Z_STREAM_ERROR)
          return false;
        size_t produced = out.size() - stream.avail_out;
        if (produced > 0 && !sink(out.data(), produced))
          return false;
      } while (stream.avail_out == 0 || (feedFlush == Z_FINISH && result != Z_STREAM_END));
    } while (size > 0);
    return true;
  }

  void End() {
    if (active)
      deflateEnd(&stream);
    active = false;
  }
};

GzipWriter::GzipWriter() : deflater_(std::make_unique<Deflater>()) {}

GzipWriter::~GzipWriter() = default;

bool GzipWriter::Open(const std::string& path, platform::OsError* error) {
  path_ = path;
  compressedBytes_ = 0;
  if (!out_.Open(path, "wb")) {
    platform::StoreError(error, platform::MakeOsError("create", path));
    return false;
  }
  out_.SetBufferSize(kWriterBuffer);
  if (!deflater_->Start()) {
    platform::StoreError(
        error, platform::MakeTextError("compress", path, "zlib cannot start a gzip stream"));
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
  bool written = true;
  bool compressed = deflater_->Run(static_cast<const unsigned char*>(data), size, Z_NO_FLUSH,
                                   [&](const unsigned char* bytes, size_t count) {
                                     written = out_.Write(bytes, count);
                                     compressedBytes_ += written ? count : 0;
                                     return written;
                                   });
  if (!written) {
    platform::StoreError(error, platform::MakeOsError("write", path_, out_.Error()));
  } else if (!compressed) {
    platform::StoreError(error, platform::MakeTextError("compress", path_, "zlib failed"));
  }
  return compressed;
}

bool GzipWriter::Close(platform::OsError* error) {
  if (!deflater_->active)
    return out_.Close();
  bool written = true;
  bool finished =
      deflater_->Run(nullptr, 0, Z_FINISH, [&](const unsigned char* bytes, size_t count) {
        written = out_.Write(bytes, count);
        compressedBytes_ += written ? count : 0;
        return written;
      });
  deflater_->End();
  bool closed = out_.Close();
  if (!written || (finished && !closed)) {
    platform::StoreError(error, platform::MakeOsError("write", path_, out_.Error()));
  } else if (!finished) {
    platform::StoreError(error, platform::MakeTextError("compress", path_, "zlib failed"));
  }
  return finished && closed;
}

std::vector<unsigned char> GzipBytes(const std::vector<unsigned char>& data) {
  std::vector<unsigned char> gzip;
  GzipWriter::Deflater deflater;
  if (!deflater.Start())
    return gzip;
  deflater.Run(data.data(), data.size(), Z_FINISH, [&](const unsigned char* bytes, size_t count) {
    gzip.insert(gzip.end(), bytes, bytes + count);
    return true;
  });
  return gzip;
}
