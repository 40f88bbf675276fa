#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Reads a gzip file through zlib's file interface, which reads ahead in a
// large buffer of its own, so that small reads cost little. As zlib does, it
// takes a stream that follows the first one as more of the same, and ignores
// bytes after the last stream that do not start another.
class GzipFileReader {
 public:
  GzipFileReader();
  ~GzipFileReader();
  GzipFileReader(const GzipFileReader&) = delete;
  GzipFileReader& operator=(const GzipFileReader&) = delete;

  bool Open(const std::string& path, platform::OsError* error);
  // Reads up to `size` bytes; fewer at the end of the data. -1 when the
  // stream is damaged, with zlib's reason in `error`.
  int Read(void* buffer, unsigned size, platform::OsError* error);
  // After the last read: true only if zlib met the end of the stream with its
  // check value and length verified. A cut-off stream ends the reads without
  // an error of its own, and data that is not gzip at all (an empty file
  // included) passes through the reads unchanged; both are failures here.
  bool EndedWhole(uint64_t bytesRead, platform::OsError* error);
  // Closes the file; false if zlib then finds the stream cut short.
  bool Close(platform::OsError* error);

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::string path_;
};

// Decompresses the one gzip stream that takes exactly `size` bytes at
// `offset` of the file `path`, handing the output to `sink` piece by piece.
// False, with zlib's reason or the OS error in `error`, unless the stream is
// intact to its end, check value and length included, with nothing after it;
// also false when `sink` returns false.
bool InflateGzip(const std::string& path, uint64_t offset, uint64_t size,
                 const std::function<bool(const unsigned char* data, size_t size)>& sink,
                 platform::OsError* error);
