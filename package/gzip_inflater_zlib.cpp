#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "package/gzip_inflater.h"

namespace {

// zlib's window bits for a gzip wrapper rather than a bare deflate stream.
constexpr int kGzipWindowBits = 15 + 16;
// zlib counts input in 32-bit words; larger pieces are fed in parts.
constexpr size_t kLargestFeed = size_t{1} << 30;

class ZlibInflater : public GzipInflater {
 public:
  explicit ZlibInflater(bool checkHere) : checkHere_(checkHere) {}
  ~ZlibInflater() override {
    if (started_)
      inflateEnd(&stream_);
  }

  bool NeedsInput() const override {
    if (failed_)
      return true;
    const bool inputLeft = stream_.avail_in != 0 || InputLeft();
    return !inputLeft && (ended_ || !outputFull_);
  }

  PackageRead Decode(unsigned char* out, size_t size, size_t* produced,
                     std::string* reason) override {
    *produced = 0;
    if (failed_)
      return PackageRead::kDamaged;
    if (!started_) {
      if (inflateInit2(&stream_, kGzipWindowBits) != Z_OK) {
        failed_ = true;
        *reason = "zlib cannot start gzip decompression";
        return PackageRead::kFailed;
      }
      if (!checkHere_)
        inflateValidate(&stream_, 0);
      started_ = true;
    }
    Feed();
    if (ended_)
      return AfterEnd(reason);
    const unsigned char* from = stream_.next_in;
    const uInt before = stream_.avail_in;
    const size_t room = std::min(size, kLargestFeed);
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(room);
    const int result = inflate(&stream_, Z_NO_FLUSH);
    KeepTail(from, before - stream_.avail_in);
    *produced = room - stream_.avail_out;
    outputFull_ = stream_.avail_out == 0;
    if (result == Z_STREAM_END) {
      ended_ = true;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      // Only a lack of memory is the system's; every other error is zlib's
      // verdict on the data.
      failed_ = true;
      *reason = stream_.msg != nullptr ? stream_.msg : "damaged gzip stream";
      return result == Z_MEM_ERROR ? PackageRead::kFailed : PackageRead::kDamaged;
    }
    return ended_ ? AfterEnd(reason) : PackageRead::kGood;
  }

  bool Ended() const override { return ended_; }
  const unsigned char* Trailer() const override { return tail_; }

 private:
  void Feed() {
    if (stream_.avail_in == 0 && InputLeft()) {
      const unsigned char* data = nullptr;
      const size_t step = TakeInput(kLargestFeed, &data);
      stream_.next_in = const_cast<unsigned char*>(data);
      stream_.avail_in = static_cast<uInt>(step);
    }
  }

  // zlib's own file reader would take a second stream as more data and skip
  // bytes that do not start one; a package holds one stream and nothing else.
  PackageRead AfterEnd(std::string* reason) {
    if (stream_.avail_in == 0 && !InputLeft())
      return PackageRead::kGood;
    failed_ = true;
    *reason = "bytes after the end of the gzip stream";
    return PackageRead::kDamaged;
  }

  // Keeps the last 8 bytes zlib has taken: the trailer, once the stream has
  // ended.
  void KeepTail(const unsigned char* from, size_t taken) {
    if (taken >= sizeof tail_) {
      std::memcpy(tail_, from + taken - sizeof tail_, sizeof tail_);
    } else if (taken > 0) {
      std::memmove(tail_, tail_ + taken, sizeof tail_ - taken);
      std::memcpy(tail_ + sizeof tail_ - taken, from, taken);
    }
  }

  const bool checkHere_;
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  bool failed_ = false;
  // The last call filled the output whole, so zlib may hold more for it.
  bool outputFull_ = false;
  unsigned char tail_[8] = {};
};

}  // namespace

std::unique_ptr<GzipInflater> MakeZlibInflater(bool checkHere) {
  return std::make_unique<ZlibInflater>(checkHere);
}
