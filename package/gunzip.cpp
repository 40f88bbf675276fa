#include "package/gunzip.h"

#include <cstdint>
#include <limits>

#include "package/gzip.h"
#include "platform/file_stream.h"

namespace {

// The output gets a large stdio buffer: 1024-byte writes through the default
// buffer cost more than the decompression itself.
constexpr size_t kOutputBufferSize = 1024 * 1024;
constexpr unsigned kChunkSize = 1024;

// Thousandths of the expected output; 0 while the expected size is unknown.
// Output beyond the expected size takes the value past 1000, as far as a
// 32-bit word goes.
uint32_t ProgressOf(uint64_t written, uint64_t expected) {
  if (expected == 0)
    return 0;
  double thousandths = static_cast<double>(written) / static_cast<double>(expected) * 1000.0;
  if (thousandths >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(thousandths);
}

}  // namespace

bool GunzipFile(const std::string& sourcePath, const std::string& targetPath,
                platform::OsError* error, uint64_t expectedBytes,
                const ProgressCallback& progress) {
  GzipFileReader in;
  if (!in.Open(sourcePath, error))
    return false;

  platform::FileStream out;
  if (!out.Open(targetPath, "wb")) {
    platform::StoreError(error, platform::MakeOsError("create", targetPath));
    return false;
  }
  out.SetBufferSize(kOutputBufferSize);

  uint64_t written = 0;
  bool ok = true;
  unsigned char buffer[kChunkSize];
  for (;;) {
    int got = in.Read(buffer, kChunkSize, error);
    if (got < 0) {
      ok = false;
      got = 0;
    } else if (got > 0 && !out.Write(buffer, static_cast<size_t>(got))) {
      // Reading on would only decompress data that cannot be kept.
      platform::StoreError(error, platform::MakeOsError("write", targetPath, out.Error()));
      ok = false;
    }
    written += static_cast<uint64_t>(got);
    if (progress)
      progress(ProgressOf(written, expectedBytes));
    if (static_cast<unsigned>(got) < kChunkSize || !ok)
      break;
  }

  if (ok)
    ok = in.EndedWhole(written, error);
  if (!out.Close() && ok) {
    platform::StoreError(error, platform::MakeOsError("write", targetPath, out.Error()));
    ok = false;
  }
  // Closing reports a stream cut short only to a reader that has not failed
  // yet; its error must not replace an earlier one.
  platform::OsError closing;
  if (!in.Close(&closing) && ok) {
    platform::StoreError(error, closing);
    ok = false;
  }
  return ok;
}
