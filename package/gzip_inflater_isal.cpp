#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "package/gzip_inflater.h"
#include "platform/byte_order.h"
#include "platform/shared_library.h"

// The faster engine: the inflate of Intel's storage library (ISA-L), loaded
// when the updater starts if the system has it (Debian's libisal2), so that
// the updater runs on every machine and is faster where it can be. It takes
// on the deflate data alone: the gzip header and trailer are read here, in
// the same order and with the same verdicts as zlib, which keeps the two
// engines' answers the same for every stream.

namespace {

// The library's inflate counts input and output in 32-bit words.
constexpr size_t kLargestFeed = size_t{1} << 30;

// gzip header flags (RFC 1952).
constexpr unsigned kHeaderCheckFlag = 0x02;
constexpr unsigned kExtraFlag = 0x04;
constexpr unsigned kNameFlag = 0x08;
constexpr unsigned kCommentFlag = 0x10;
constexpr unsigned kReservedFlags = 0xe0;

struct IsalFunctions {
  platform::SharedLibrary library;
  void (*start)(inflate_state*) = nullptr;
  int (*decode)(inflate_state*) = nullptr;
  uint32_t (*crc)(uint32_t, const unsigned char*, uint64_t) = nullptr;
};

// The library's functions, or nullptr where it is not installed; looked up
// once per process.
const IsalFunctions* Isal() {
  static const IsalFunctions* const functions = []() -> const IsalFunctions* {
    static IsalFunctions loaded;
    if (!loaded.library.Load("libisal.so.2"))
      return nullptr;
    loaded.start =
        reinterpret_cast<void (*)(inflate_state*)>(loaded.library.Find("isal_inflate_init"));
    loaded.decode = reinterpret_cast<int (*)(inflate_state*)>(loaded.library.Find("isal_inflate"));
    loaded.crc = reinterpret_cast<uint32_t (*)(uint32_t, const unsigned char*, uint64_t)>(
        loaded.library.Find("crc32_gzip_refl"));
    if (loaded.start == nullptr || loaded.decode == nullptr || loaded.crc == nullptr)
      return nullptr;
    return &loaded;
  }();
  return functions;
}

class IsalInflater : public GzipInflater {
 public:
  IsalInflater(const IsalFunctions& isal, bool checkHere)
      : isal_(isal), checkHere_(checkHere), state_(std::make_unique<inflate_state>()) {
    isal_.start(state_.get());
    state_->crc_flag = checkHere ? ISAL_GZIP_NO_HDR : ISAL_DEFLATE;
  }

  bool NeedsInput() const override {
    if (failed_)
      return true;
    const bool inputLeft = state_->avail_in != 0 || InputLeft();
    return !inputLeft && (part_ != Part::kBody || !outputFull_);
  }

  PackageRead Decode(unsigned char* out, size_t size, size_t* produced,
                     std::string* reason) override {
    *produced = 0;
    if (failed_)
      return PackageRead::kDamaged;
    Feed();
    if (part_ == Part::kBody) {
      const PackageRead read = DecodeBody(out, size, produced, reason);
      if (read != PackageRead::kGood || part_ == Part::kBody)
        return read;
    }
    // The header and the trailer go byte by byte: they are a few bytes, and
    // each has its own verdict.
    while (part_ != Part::kBody && part_ != Part::kEnded && state_->avail_in > 0) {
      if (!TakeByte(*state_->next_in, reason))
        return Damaged();
      ++state_->next_in;
      --state_->avail_in;
      Feed();
    }
    return part_ == Part::kEnded ? AfterEnd(reason) : PackageRead::kGood;
  }

  bool Ended() const override { return part_ == Part::kEnded; }
  const unsigned char* Trailer() const override { return trailer_; }

 private:
  enum class Part {
    kFixed,
    kExtraLength,
    kExtra,
    kName,
    kComment,
    kHeaderCheck,
    kBody,
    kTrailer,
    kEnded
  };

  void Feed() {
    if (state_->avail_in == 0 && InputLeft()) {
      const unsigned char* data = nullptr;
      const size_t step = TakeInput(kLargestFeed, &data);
      state_->next_in = const_cast<unsigned char*>(data);
      state_->avail_in = static_cast<uint32_t>(step);
    }
  }

  PackageRead DecodeBody(unsigned char* out, size_t size, size_t* produced, std::string* reason) {
    const size_t room = std::min(size, kLargestFeed);
    state_->next_out = out;
    state_->avail_out = static_cast<uint32_t>(room);
    const int result = isal_.decode(state_.get());
    *produced = room - state_->avail_out;
    outputFull_ = state_->avail_out == 0;
    if (result < 0) {
      *reason = Reason(result);
      return Damaged();
    }
    if (state_->block_state != ISAL_BLOCK_FINISH)
      return PackageRead::kGood;
    // The deflate data has ended inside the library's bit buffer: the whole
    // bytes still in it, after the unused bits of the last byte, are the
    // first of the trailer.
    Enter(Part::kTrailer);
    int bits = state_->read_in_length;
    if (bits < 0) {
      *reason = "damaged gzip stream";
      return Damaged();
    }
    uint64_t buffered = state_->read_in >> (bits % 8);
    for (bits -= bits % 8; bits > 0; bits -= 8, buffered >>= 8) {
      if (!TakeByte(static_cast<unsigned char>(buffered & 0xff), reason))
        return Damaged();
    }
    return PackageRead::kGood;
  }

  PackageRead Damaged() {
    failed_ = true;
    return PackageRead::kDamaged;
  }

  PackageRead AfterEnd(std::string* reason) {
    if (state_->avail_in == 0 && !InputLeft())
      return PackageRead::kGood;
    *reason = "bytes after the end of the gzip stream";
    return Damaged();
  }

  // Takes one byte of the header or the trailer; false, with zlib's words
  // for the fault, if the stream is refused.
  bool TakeByte(unsigned char byte, std::string* reason) {
    if (part_ == Part::kTrailer)
      return TakeTrailerByte(byte, reason);
    if (part_ == Part::kEnded) {
      *reason = "bytes after the end of the gzip stream";
      return false;
    }
    if (part_ != Part::kHeaderCheck)
      headerCrc_ = static_cast<uint32_t>(crc32(headerCrc_, &byte, 1));
    switch (part_) {
      case Part::kFixed:
        fixed_[have_++] = byte;
        if (have_ == 2 && (fixed_[0] != 0x1f || fixed_[1] != 0x8b)) {
          *reason = "incorrect header check";
          return false;
        }
        if (have_ == 3 && byte != 8) {
          *reason = "unknown compression method";
          return false;
        }
        if (have_ == 4 && (byte & kReservedFlags) != 0) {
          *reason = "unknown header flags set";
          return false;
        }
        if (have_ == sizeof fixed_)
          NextHeaderPart(Part::kFixed);
        return true;
      case Part::kExtraLength:
        extraLeft_ |= static_cast<uint32_t>(byte) << (8 * have_++);
        if (have_ == 2)
          extraLeft_ == 0 ? NextHeaderPart(Part::kExtra) : Enter(Part::kExtra);
        return true;
      case Part::kExtra:
        if (--extraLeft_ == 0)
          NextHeaderPart(Part::kExtra);
        return true;
      case Part::kName:
      case Part::kComment:
        if (byte == 0)
          NextHeaderPart(part_);
        return true;
      case Part::kHeaderCheck:
        headerCheck_ |= static_cast<uint32_t>(byte) << (8 * have_++);
        if (have_ < 2)
          return true;
        if (headerCheck_ != (headerCrc_ & 0xffff)) {
          *reason = "header crc mismatch";
          return false;
        }
        Enter(Part::kBody);
        return true;
      default:
        return true;
    }
  }

  bool TakeTrailerByte(unsigned char byte, std::string* reason) {
    trailer_[have_++] = byte;
    if (have_ < sizeof trailer_)
      return true;
    part_ = Part::kEnded;
    if (!checkHere_)
      return true;
    // In zlib's order and words.
    if (platform::LoadU32(trailer_) != state_->crc) {
      *reason = "incorrect data check";
      return false;
    }
    if (platform::LoadU32(trailer_ + 4) != state_->total_out) {
      *reason = "incorrect length check";
      return false;
    }
    return true;
  }

  void Enter(Part part) {
    part_ = part;
    have_ = 0;
  }

  // Enters the header part that follows `done`: the next optional part
  // whose flag is set, or the deflate data.
  void NextHeaderPart(Part done) {
    struct Optional {
      Part part;
      unsigned flag;
    };
    const Optional optional[] = {{Part::kExtraLength, kExtraFlag},
                                 {Part::kName, kNameFlag},
                                 {Part::kComment, kCommentFlag},
                                 {Part::kHeaderCheck, kHeaderCheckFlag}};
    size_t next = 0;
    if (done == Part::kExtraLength || done == Part::kExtra)
      next = 1;
    else if (done == Part::kName)
      next = 2;
    else if (done == Part::kComment)
      next = 3;
    for (; next < 4; ++next) {
      if ((fixed_[3] & optional[next].flag) != 0)
        return Enter(optional[next].part);
    }
    Enter(Part::kBody);
  }

  static const char* Reason(int result) {
    switch (result) {
      case ISAL_INVALID_BLOCK:
        return "invalid block type";
      case ISAL_INVALID_SYMBOL:
        return "invalid code";
      case ISAL_INVALID_LOOKBACK:
        return "invalid distance too far back";
      default:
        return "damaged gzip stream";
    }
  }

  const IsalFunctions& isal_;
  const bool checkHere_;
  std::unique_ptr<inflate_state> state_;
  Part part_ = Part::kFixed;
  size_t have_ = 0;
  unsigned char fixed_[10] = {};
  uint32_t extraLeft_ = 0;
  uint32_t headerCrc_ = 0;
  uint32_t headerCheck_ = 0;
  unsigned char trailer_[8] = {};
  bool failed_ = false;
  // The last call filled the output whole, so the library may hold more.
  bool outputFull_ = false;
};

}  // namespace

std::unique_ptr<GzipInflater> MakeFastInflater(bool checkHere) {
  const IsalFunctions* isal = Isal();
  if (isal == nullptr)
    return nullptr;
  return std::make_unique<IsalInflater>(*isal, checkHere);
}

uint32_t GzipCrc32(uint32_t crc, const unsigned char* data, size_t size) {
  const IsalFunctions* isal = Isal();
  if (isal != nullptr)
    return isal->crc(crc, data, size);
  return static_cast<uint32_t>(crc32_z(crc, data, size));
}
