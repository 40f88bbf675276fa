#include "package/gunzip.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

#include "platform/file_stream.h"
#include "status/update_status.h"

namespace {

// zlib reads 1024 bytes at a time out of its own buffer; a large one keeps
// those small reads cheap. The output gets a large stdio buffer for the same
// reason: 1024-byte writes through the default buffer cost more than the
// decompression itself.
constexpr unsigned kZlibBufferSize = 256 * 1024;
constexpr size_t kOutputBufferSize = 1024 * 1024;
constexpr int kChunkSize = 1024;

// zlib's message, without the "path: " that it puts in front of it.
std::string ZlibMessage(gzFile in, const std::string& sourcePath) {
  int code = Z_OK;
  std::string message = gzerror(in, &code);
  std::string prefix = sourcePath + ": ";
  if (message.compare(0, prefix.size(), prefix) == 0)
    message.erase(0, prefix.size());
  if (message.empty())
    message = "zlib error " + std::to_string(code);
  return message;
}

platform::OsError DecompressError(const std::string& sourcePath, const std::string& detail) {
  platform::OsError failure;
  failure.operation = "decompress";
  failure.path = sourcePath;
  failure.detail = detail;
  return failure;
}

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
                platform::OsError* error) {
  gzFile in = gzopen(sourcePath.c_str(), "rb");
  if (in == nullptr) {
    platform::StoreError(error, platform::MakeOsError("open", sourcePath));
    return false;
  }
  gzbuffer(in, kZlibBufferSize);

  platform::FileStream out;
  if (!out.Open(targetPath, "wb")) {
    platform::StoreError(error, platform::MakeOsError("create", targetPath));
    gzclose(in);
    return false;
  }
  out.SetBufferSize(kOutputBufferSize);

  UpdateStatus& status = Status();
  const uint64_t expected = status.totalBytes;
  uint64_t written = 0;
  bool ok = true;
  unsigned char buffer[kChunkSize];
  for (;;) {
    int got = gzread(in, buffer, kChunkSize);
    if (got < 0) {
      // A damaged stream: zlib has already said why ("incorrect data check",
      // "invalid block type", ...). What it delivered before stays written.
      platform::StoreError(error, DecompressError(sourcePath, ZlibMessage(in, sourcePath)));
      ok = false;
      got = 0;
    } else if (got > 0 && !out.Write(buffer, static_cast<size_t>(got))) {
      // Reading on would only decompress data that cannot be kept.
      platform::StoreError(error, platform::MakeOsError("write", targetPath, out.Error()));
      ok = false;
    }
    written += static_cast<uint64_t>(got);
    status.phaseProgress.store(ProgressOf(written, expected), std::memory_order_relaxed);
    if (got < kChunkSize || !ok)
      break;
  }

  if (ok) {
    // The stream is whole only if zlib met its end with the check value and
    // length verified. A cut-off stream ends reads early without an error of
    // its own, and data that is not gzip at all (an empty file included)
    // passes through unchanged, so both have to be asked for here.
    int code = Z_OK;
    gzerror(in, &code);
    if (code != Z_OK) {
      platform::StoreError(error, DecompressError(sourcePath, ZlibMessage(in, sourcePath)));
      ok = false;
    } else if (gzdirect(in)) {
      platform::StoreError(
          error, DecompressError(sourcePath, written == 0 ? "the file is empty, not gzip data"
                                                          : "the file is not gzip data"));
      ok = false;
    }
  }

  if (!out.Close() && ok) {
    platform::StoreError(error, platform::MakeOsError("write", targetPath, out.Error()));
    ok = false;
  }
  int closed = gzclose(in);
  if (closed != Z_OK && ok) {
    platform::StoreError(
        error, DecompressError(sourcePath,
                               closed == Z_BUF_ERROR
                                   ? "unexpected end of file"
                                   : "closing failed (zlib error " + std::to_string(closed) + ")"));
    ok = false;
  }
  return ok;
}
