/*
 * Decodes one gzip stream strictly and turns every fault into a status and a message naming the
 * stream. Compressed pieces go in through Give, and Decode is called until NeedsInput is true
 * again; Finish then tells whether the stream was whole. The decoding itself is done by an engine
 * that is picked at the first piece. GzipCheck runs beside this for a caller that checks the
 * output itself, and InflateGzip drives the whole sequence over a byte range of a file.
 */
#include "package/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "package/gzip_inflater.h"
#include "platform/byte_order.h"
#include "platform/file_stream.h"

namespace {

constexpr size_t kInflateChunk = 256 * 1024;

using Sink = std::function<bool(const unsigned char* data, size_t size)>;

}  // namespace

namespace {

platform::OsError DecompressError(const std::string& path, const std::string& detail) {
  return platform::MakeTextError("decompress", path, detail);
}

}  // namespace

// --- strict reading of one stream --------------------------------------------

GzipDecoder::GzipDecoder(std::string place, Check check, Engine engine)
    : place_(std::move(place)), byReader_(check == Check::kByReader), engine_(engine) {}

// Defined here, where GzipInflater is a complete type, because the header only declares it and
// unique_ptr needs the full type to delete it.
GzipDecoder::~GzipDecoder() = default;

void GzipDecoder::Give(const unsigned char* data, size_t size) {
  if (size == 0)
    return;
  // The flags are the header's fourth byte, so a first piece of fewer than 4 bytes cannot show
  // them and the engine does the checking. LeavesCheckToReader is therefore settled only after the
  // first non-empty piece.
  if (!anyInput_) {
    // Only the decoder sees the header, so a header that carries a check of
    // its own (FHCRC) is proven here with everything else.
    if (byReader_ && (size < 4 || (data[3] & 0x02) != 0))
      byReader_ = false;
    if (engine_ == Engine::kFastest)
      inflater_ = MakeFastInflater(!byReader_);
    // Reached for kZlib, and for kFastest when the faster library is not there.
    if (inflater_ == nullptr)
      inflater_ = MakeZlibInflater(!byReader_);
  }
  anyInput_ = true;
  inflater_->Give(data, size);
}

bool GzipDecoder::NeedsInput() const {
  return inflater_ == nullptr || inflater_->NeedsInput();
}

PackageRead GzipDecoder::Decode(unsigned char* out, size_t size, size_t* produced,
                                platform::OsError* error) {
  *produced = 0;
  if (inflater_ == nullptr)
    return PackageRead::kGood;
  std::string reason;
  const PackageRead read = inflater_->Decode(out, size, produced, &reason);
  if (read != PackageRead::kGood) {
    // Remembered so that Finish repeats the verdict without overwriting the reason stored here.
    failed_ = true;
    if (!reason.empty())
      platform::StoreError(error, DecompressError(place_, reason));
  }
  return read;
}

PackageRead GzipDecoder::Finish(platform::OsError* error) {
  if (failed_)
    return PackageRead::kDamaged;
  if (!anyInput_) {
    platform::StoreError(error, DecompressError(place_, "empty, not gzip data"));
    return PackageRead::kDamaged;
  }
  if (!inflater_->Ended()) {
    platform::StoreError(error, DecompressError(place_, "unexpected end of file"));
    return PackageRead::kDamaged;
  }
  return PackageRead::kGood;
}

// Valid only once the stream has ended: the engine must exist and hold all 8 trailer bytes, the
// check value in the first four and the length in the last four.
uint32_t GzipDecoder::TrailerCheckValue() const {
  return platform::LoadU32(inflater_->Trailer());
}

uint32_t GzipDecoder::TrailerLength() const {
  return platform::LoadU32(inflater_->Trailer() + 4);
}

void GzipCheck::Add(const unsigned char* data, size_t size) {
  crc_ = GzipCrc32(crc_, data, size);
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
  // The trailer keeps the length modulo 2^32, so the 64-bit count is cut to match: 5,368,709,120
  // bytes are recorded as 1,073,741,824.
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
    // The last piece is cut to what is left, so bytes of the file beyond the range are never read:
    // 600,000 bytes go as 262,144, 262,144 and 75,712.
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
    // The decoder reads straight from the input buffer, so it must be drained before the next read
    // overwrites it.
    while (!decoder.NeedsInput()) {
      size_t produced = 0;
      PackageRead read = decoder.Decode(output.data(), output.size(), &produced, error);
      if (read != PackageRead::kGood)
        return read;
      // A call may use up input without giving output, as within the header; the sink is not
      // called then.
      if (produced > 0 && !sink(output.data(), produced))
        return PackageRead::kFailed;
    }
  }
  return decoder.Finish(error);
}
