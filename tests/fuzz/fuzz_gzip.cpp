// A gzip resource, decompressed as the worker decompresses the table and
// the payload; and the same bytes through both decompression engines, which
// must agree on whether the stream is whole and on what it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "package/gzip.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

// Enough to see a reader through; a bomb is not the point here.
constexpr size_t kMostOutput = 16u << 20;

struct Decoded {
  PackageRead read = PackageRead::kGood;
  std::string output;
};

// Feeds `data` to a decoder in pieces of `piece` bytes, as the updater
// feeds its resources.
Decoded Decode(const uint8_t* data, size_t size, size_t piece, GzipDecoder::Check check,
               GzipDecoder::Engine engine) {
  Decoded result;
  GzipDecoder decoder("fuzz", check, engine);
  GzipCheck sum;
  unsigned char out[4096];
  for (size_t at = 0; at < size;) {
    const size_t step = piece < size - at ? piece : size - at;
    decoder.Give(data + at, step);
    at += step;
    while (!decoder.NeedsInput()) {
      size_t produced = 0;
      result.read = decoder.Decode(out, sizeof out, &produced, nullptr);
      sum.Add(out, produced);
      result.output.append(reinterpret_cast<const char*>(out), produced);
      if (result.read != PackageRead::kGood || result.output.size() > kMostOutput)
        return result;
    }
  }
  result.read = decoder.Finish(nullptr);
  if (result.read == PackageRead::kGood)
    result.read = sum.Prove(decoder, "fuzz", nullptr);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzFolder() + "/resource.gz";
  if (!WriteFuzzFile(path, data, size))
    return 0;
  uint64_t delivered = 0;
  InflateGzip(
      path, 0, size,
      [&](const unsigned char*, size_t count) {
        delivered += count;
        return delivered < kMostOutput;
      },
      nullptr);

  // The last byte picks the pieces and who checks, so that both vary.
  const size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 64;
  const GzipDecoder::Check check = size != 0 && (data[size - 1] & 0x80) != 0
                                       ? GzipDecoder::Check::kByReader
                                       : GzipDecoder::Check::kHere;
  const Decoded fast = Decode(data, size, piece, check, GzipDecoder::Engine::kFastest);
  const Decoded zlib = Decode(data, size, size == 0 ? 1 : size, check, GzipDecoder::Engine::kZlib);
  if (fast.output.size() > kMostOutput || zlib.output.size() > kMostOutput)
    return 0;
  const bool fastGood = fast.read == PackageRead::kGood;
  const bool zlibGood = zlib.read == PackageRead::kGood;
  if (fastGood != zlibGood || (fastGood && fast.output != zlib.output))
    std::abort();
  return 0;
}
