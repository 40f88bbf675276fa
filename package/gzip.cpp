#include "package/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/byte_order.h"

namespace {

// zlib's window bits for a gzip wrapper rather than a bare deflate stream.
constexpr int kGzipWindowBits = 15 + 16;
// Compressed output is handed on in pieces of this size.
constexpr size_t kDeflateChunk = 256 * 1024;
constexpr size_t kWriterBuffer = 1024 * 1024;
constexpr size_t kInflateChunk = 256 * 1024;
// zlib counts input in 32-bit words; larger blocks are fed in pieces.
constexpr size_t kLargestFeed = size_t{1} << 30;

using Sink = std::function<bool(const unsigned char* data, size_t size)>;

}  // namespace

// --- writing ---------------------------------------------------------------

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

namespace {

platform::OsError DecompressError(const std::string& path, const std::string& detail) {
  return platform::MakeTextError("decompress", path, detail);
}

}  // namespace

// --- strict reading of one stream --------------------------------------------

struct GzipDecoder::Inflater {
  z_stream stream{};
  bool started = false;
  bool ended = false;
  bool failed = false;
  // The last call filled the output whole, so zlib may hold more for it.
  bool outputFull = false;
  bool anyInput = false;
  // Input given beyond what zlib takes in one go (it counts in 32 bits).
  const unsigned char* rest = nullptr;
  size_t restSize = 0;
  // The last 8 bytes zlib has taken: the trailer, once the stream has ended.
  unsigned char tail[8] = {};

  ~Inflater() {
    if (started)
      inflateEnd(&stream);
  }

  void Feed() {
    if (stream.avail_in == 0 && restSize > 0) {
      size_t step = std::min(restSize, kLargestFeed);
      stream.next_in = const_cast<unsigned char*>(rest);
      stream.avail_in = static_cast<uInt>(step);
      rest += step;
      restSize -= step;
    }
  }

  void KeepTail(const unsigned char* from, size_t taken) {
    if (taken >= sizeof tail) {
      std::memcpy(tail, from + taken - sizeof tail, sizeof tail);
    } else if (taken > 0) {
      std::memmove(tail, tail + taken, sizeof tail - taken);
      std::memcpy(tail + sizeof tail - taken, from, taken);
    }
  }
};

GzipDecoder::GzipDecoder(std::string place, Check check)
    : inflater_(std::make_unique<Inflater>()),
      place_(std::move(place)),
      byReader_(check == Check::kByReader) {}

GzipDecoder::~GzipDecoder() = default;

void GzipDecoder::Give(const unsigned char* data, size_t size) {
  if (size == 0)
    return;
  Inflater& in = *inflater_;
  // Only the decoder sees the header, so a header that carries a check of
  // its own (FHCRC) is proven here with everything else.
  if (!in.anyInput && byReader_ && (size < 4 || (data[3] & 0x02) != 0))
    byReader_ = false;
  in.anyInput = true;
  in.rest = data;
  in.restSize = size;
  in.Feed();
}

bool GzipDecoder::NeedsInput() const {
  const Inflater& in = *inflater_;
  if (in.failed)
    return true;
  bool inputLeft = in.stream.avail_in != 0 || in.restSize != 0;
  return !inputLeft && (in.ended || !in.outputFull);
}

PackageRead GzipDecoder::Decode(unsigned char* out, size_t size, size_t* produced,
                                platform::OsError* error) {
  *produced = 0;
  Inflater& in = *inflater_;
  if (in.failed)
    return PackageRead::kDamaged;
  if (!in.started) {
    if (inflateInit2(&in.stream, kGzipWindowBits) != Z_OK) {
      in.failed = true;
      platform::StoreError(error, DecompressError(place_, "zlib cannot start gzip decompression"));
      return PackageRead::kFailed;
    }
    if (byReader_)
      inflateValidate(&in.stream, 0);
    in.started = true;
    in.Feed();
  }
  if (in.ended) {
    if (in.stream.avail_in != 0 || in.restSize != 0) {
      // zlib's own file reader would take a second stream as more data and
      // skip bytes that do not start one; a package holds one stream and
      // nothing else.
      in.failed = true;
      platform::StoreError(error,
                           DecompressError(place_, "bytes after the end of the gzip stream"));
      return PackageRead::kDamaged;
    }
    return PackageRead::kGood;
  }
  in.Feed();
  const unsigned char* from = in.stream.next_in;
  const uInt before = in.stream.avail_in;
  const size_t room = std::min(size, kLargestFeed);
  in.stream.next_out = out;
  in.stream.avail_out = static_cast<uInt>(room);
  int result = inflate(&in.stream, Z_NO_FLUSH);
  in.KeepTail(from, before - in.stream.avail_in);
  *produced = room - in.stream.avail_out;
  in.outputFull = in.stream.avail_out == 0;
  if (result == Z_STREAM_END) {
    in.ended = true;
  } else if (result != Z_OK && result != Z_BUF_ERROR) {
    // Only a lack of memory is the system's; every other error is zlib's
    // verdict on the data.
    in.failed = true;
    const char* reason = in.stream.msg != nullptr ? in.stream.msg : "damaged gzip stream";
    platform::StoreError(error, DecompressError(place_, reason));
    return result == Z_MEM_ERROR ? PackageRead::kFailed : PackageRead::kDamaged;
  }
  if (in.ended && (in.stream.avail_in != 0 || in.restSize != 0)) {
    in.failed = true;
    platform::StoreError(error, DecompressError(place_, "bytes after the end of the gzip stream"));
    return PackageRead::kDamaged;
  }
  return PackageRead::kGood;
}

PackageRead GzipDecoder::Finish(platform::OsError* error) {
  const Inflater& in = *inflater_;
  if (in.failed)
    return PackageRead::kDamaged;
  if (!in.anyInput) {
    platform::StoreError(error, DecompressError(place_, "empty, not gzip data"));
    return PackageRead::kDamaged;
  }
  if (!in.ended) {
    platform::StoreError(error, DecompressError(place_, "unexpected end of file"));
    return PackageRead::kDamaged;
  }
  return PackageRead::kGood;
}

uint32_t GzipDecoder::TrailerCheckValue() const {
  return platform::LoadU32(inflater_->tail);
}

uint32_t GzipDecoder::TrailerLength() const {
  return platform::LoadU32(inflater_->tail + 4);
}

void GzipCheck::Add(const unsigned char* data, size_t size) {
  crc_ = static_cast<uint32_t>(crc32_z(crc_, data, size));
  length_ += size;
}

PackageRead GzipCheck::Prove(const GzipDecoder& decoder, const std::string& place,
                             platform::OsError* error) const {
  if (!decoder.LeavesCheckToReader())
    return PackageRead::kGood;
  // In zlib's order and words, so that a damaged stream reads the same
  // whichever side checked it.
  if (crc_ != decoder.TrailerCheckValue()) {
    platform::StoreError(error, DecompressError(place, "incorrect data check"));
    return PackageRead::kDamaged;
  }
  if (static_cast<uint32_t>(length_) != decoder.TrailerLength()) {
    platform::StoreError(error, DecompressError(place, "incorrect length check"));
    return PackageRead::kDamaged;
  }
  return PackageRead::kGood;
}

PackageRead InflateGzip(const std::string& path, uint64_t offset, uint64_t size, const Sink& sink,
                        platform::OsError* error) {
  platform::FileStream in;
  if (!in.Open(path, "rb")) {
    platform::StoreError(error, platform::MakeOsError("open", path));
    return PackageRead::kFailed;
  }
  if (!in.Skip(offset)) {
    platform::StoreError(error, platform::MakeOsError("read", path, in.Error()));
    return PackageRead::kFailed;
  }
  if (size == 0) {
    platform::StoreError(error, DecompressError(path, "the file is empty, not gzip data"));
    return PackageRead::kDamaged;
  }
  GzipDecoder decoder(path);
  std::vector<unsigned char> input(kInflateChunk);
  std::vector<unsigned char> output(kInflateChunk);
  uint64_t left = size;
  while (left > 0) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(left, input.size()));
    if (in.Read(input.data(), step) != step) {
      // A resource whose bytes end before its recorded size is cut short;
      // a read the system refuses is the system's fault.
      if (in.Failed()) {
        platform::StoreError(error, platform::MakeOsError("read", path, in.Error()));
        return PackageRead::kFailed;
      }
      platform::StoreError(error, DecompressError(path, "the file ends inside the stream"));
      return PackageRead::kDamaged;
    }
    left -= step;
    decoder.Give(input.data(), step);
    while (!decoder.NeedsInput()) {
      size_t produced = 0;
      PackageRead read = decoder.Decode(output.data(), output.size(), &produced, error);
      if (read != PackageRead::kGood)
        return read;
      if (produced > 0 && !sink(output.data(), produced))
        return PackageRead::kFailed;
    }
  }
  return decoder.Finish(error);
}
