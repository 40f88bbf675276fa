#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/os_error.h"

// Writing gzip (RFC 1952) through zlib: the packer compresses a package's
// table and payload. Only the packer and the tests link it; the updaters
// read (gzip.h).

// Writes one gzip stream, compressed on every core. The header carries no
// time and no name and a fixed system byte, and the content is cut into
// blocks at fixed offsets, so that equal content gives equal bytes on every
// system and any number of cores.
class GzipWriter {
 public:
  // Compresses on `workers` threads; 0 means one for each core.
  explicit GzipWriter(unsigned workers = 0);
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  // Starts a stream into the file `path`, created or truncated.
  bool Open(const std::string& path, platform::OsError* error);
  // Starts a stream into `out`, a file opened already; `path` names it in
  // errors.
  bool Open(platform::FileStream out, const std::string& path, platform::OsError* error);
  bool Write(const void* data, size_t size, platform::OsError* error);
  // Ends the stream and closes the file; false if anything failed.
  bool Close(platform::OsError* error);
  // Compressed bytes written so far.
  uint64_t CompressedBytes() const { return compressedBytes_; }

 private:
  // The compression itself, shared with GzipBytes.
  struct Deflater;
  void ReportFailure(platform::OsError* error) const;
  friend std::vector<unsigned char> GzipBytes(const std::vector<unsigned char>& data,
                                              unsigned workers);

  std::unique_ptr<Deflater> deflater_;
  std::string path_;
  platform::FileStream out_;
  uint64_t compressedBytes_ = 0;
  bool writeFailed_ = false;
  unsigned workers_;
};

// The same gzip of bytes held in memory.
std::vector<unsigned char> GzipBytes(const std::vector<unsigned char>& data, unsigned workers = 0);
