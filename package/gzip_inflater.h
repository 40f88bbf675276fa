#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "package/package_read.h"

// The engines behind GzipDecoder, for the gzip files of this library alone:
// zlib everywhere, and on Linux, where the system has it installed, a
// library whose inflate is a good deal faster on the same streams. Both
// read the same format with the same strictness and report faults in
// zlib's words, so that which one ran shows only in the time taken.
class GzipInflater {
 public:
  virtual ~GzipInflater() = default;

  // Input, taken as GzipDecoder::Give takes it.
  void Give(const unsigned char* data, size_t size) {
    rest_ = data;
    restSize_ = size;
  }
  // True once the input given has been taken whole and no output waits.
  virtual bool NeedsInput() const = 0;
  // Decodes into `out` as far as the input goes. On a fault, the reason in
  // zlib's words; kFailed only when memory ran out.
  virtual PackageRead Decode(unsigned char* out, size_t size, size_t* produced,
                             std::string* reason) = 0;
  // True once the whole stream, trailer included, has been read.
  virtual bool Ended() const = 0;
  // The stream's 8-byte trailer (check value, then length), once Ended().
  virtual const unsigned char* Trailer() const = 0;

 protected:
  // Both engines count input in 32-bit words: the next at most `most`
  // bytes of what was given, or nothing once it has all been handed on.
  size_t TakeInput(size_t most, const unsigned char** data) {
    const size_t step = restSize_ < most ? restSize_ : most;
    *data = rest_;
    rest_ += step;
    restSize_ -= step;
    return step;
  }
  bool InputLeft() const { return restSize_ != 0; }

 private:
  const unsigned char* rest_ = nullptr;
  size_t restSize_ = 0;
};

// `checkHere` false leaves the check value and the length to whoever takes
// the output (see GzipCheck); true proves them in the engine.
std::unique_ptr<GzipInflater> MakeZlibInflater(bool checkHere);
// The faster engine, or nullptr where its library is not installed.
std::unique_ptr<GzipInflater> MakeFastInflater(bool checkHere);
// The CRC-32 of gzip, continued from `crc`, by the fastest code at hand.
uint32_t GzipCrc32(uint32_t crc, const unsigned char* data, size_t size);
