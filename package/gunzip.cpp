#include "package/gunzip.h"

#include <cstdint>
#include <limits>

#include "package/gzip.h"
#include "platform/file_info.h"
#include "platform/file_stream.h"

namespace {

// The output gets a large stdio buffer: small writes through the default
// buffer cost more than the decompression itself.
constexpr size_t kOutputBufferSize = 1024 * 1024;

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

PackageRead GunzipFile(const std::string& sourcePath, const std::string& targetPath,
                       platform::OsError* error, uint64_t expectedBytes,
                       const ProgressCallback& progress) {
  platform::FileInfo source;
  if (!platform::GetFileInfo(sourcePath, &source)) {
    platform::StoreError(error, platform::MakeOsError("open", sourcePath));
    return PackageRead::kFailed;
  }

  platform::FileStream out;
  if (!out.Open(targetPath, "wb")) {
    platform::StoreError(error, platform::MakeOsError("create", targetPath));
    return PackageRead::kFailed;
  }
  out.SetBufferSize(kOutputBufferSize);

  uint64_t written = 0;
  bool writeFailed = false;
  PackageRead read = InflateGzip(
      sourcePath, 0, source.size,
      [&](const unsigned char* data, size_t size) {
        if (!out.Write(data, size)) {
          // Decompressing on would only make data that cannot be kept.
          writeFailed = true;
          return false;
        }
        written += size;
        if (progress)
          progress(ProgressOf(written, expectedBytes));
        return true;
      },
      error);
  if (writeFailed)
    platform::StoreError(error, platform::MakeOsError("write", targetPath, out.Error()));
  // The last buffered bytes reach the disk only when the file is closed, so
  // a full disk may show itself only here.
  if (!out.Close() && read == PackageRead::kGood) {
    platform::StoreError(error, platform::MakeOsError("write", targetPath, out.Error()));
    read = PackageRead::kFailed;
  }
  if (read == PackageRead::kGood && progress && written == 0)
    progress(0);
  return read;
}
