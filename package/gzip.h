#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/package_read.h"
#include "platform/file_stream.h"
#include "platform/os_error.h"

// gzip (RFC 1952) through zlib, for both sides of a package: the packer
// compresses the table and the payload, the updater decompresses them, and
// the packer reads them back to inspect and verify them.

// Writes a gzip stream. The header carries no time and no name and a fixed
// system byte, so that equal content gives equal bytes on every system.
class GzipWriter {
 public:
  GzipWriter();
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  // Starts a stream into the file `path`, created or truncated.
  bool Open(const std::string& path, platform::OsError* error);
  bool Write(const void* data, size_t size, platform::OsError* error);
  // Ends the stream and closes the file; false if anything failed.
  bool Close(platform::OsError* error);
  // Compressed bytes written so far.
  uint64_t CompressedBytes() const { return compressedBytes_; }

 private:
  // The compression itself, shared with GzipBytes.
  struct Deflater;
  friend std::vector<unsigned char> GzipBytes(const std::vector<unsigned char>& data);

  std::unique_ptr<Deflater> deflater_;
  std::string path_;
  platform::FileStream out_;
  uint64_t compressedBytes_ = 0;
};

// The same gzip of bytes held in memory.
std::vector<unsigned char> GzipBytes(const std::vector<unsigned char>& data);

// Decompresses the one gzip stream that takes exactly `size` bytes at
// `offset` of the file `path`, handing the output to `sink` piece by piece.
// kGood only if the stream is intact to its end, check value and length
// included, with nothing after it: a second stream, or any other byte after
// the first, makes it kDamaged, as do a damaged or cut stream and data that
// is not gzip at all; zlib's reason is then in `error` ("incorrect data
// check"). kFailed, with the OS error, when the file cannot be opened or
// read, and when `sink` returns false (the sink keeps its own reason).
PackageRead InflateGzip(const std::string& path, uint64_t offset, uint64_t size,
                        const std::function<bool(const unsigned char* data, size_t size)>& sink,
                        platform::OsError* error);
