#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/package_read.h"
#include "platform/os_error.h"

class GzipInflater;

// Reading gzip (RFC 1952) through zlib, or on Linux through a faster
// library where the system has it (see gzip_inflater.h): the updater
// decompresses its package's table and payload, and the packer reads them
// back to inspect and verify them. The packer's writing side is in
// gzip_writer.h.

// The strict reading of one gzip stream whose compressed bytes arrive in
// pieces: the core of InflateGzip and of the updater's reading of its own
// resources. The stream must be whole, check value and length included, with
// nothing after it; the first fault ends the reading as kDamaged with zlib's
// reason ("incorrect data check"), or kFailed when zlib lacks memory.
//
// A decoder made with Check::kByReader leaves the check value and the length
// to whoever takes its output (see GzipCheck), so that on a machine with two
// cores that work runs beside the decompression instead of after it; such a
// reader must prove them against Trailer() once the stream has ended. A
// stream whose header carries a check of its own is then still checked here
// whole, since only the decoder sees the header.
class GzipDecoder {
 public:
  enum class Check { kHere, kByReader };
  // kFastest takes the faster library where the system has it (see
  // gzip_inflater.h) and zlib elsewhere; kZlib always zlib, for comparing
  // the two.
  enum class Engine { kFastest, kZlib };

  // `place` names the stream in messages: a path or a resource.
  explicit GzipDecoder(std::string place, Check check = Check::kHere,
                       Engine engine = Engine::kFastest);
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // The next piece of compressed bytes, which must stay where it is until
  // NeedsInput() says it has been taken whole.
  void Give(const unsigned char* data, size_t size);
  // True once the input given has been taken whole and no output waits.
  bool NeedsInput() const;
  // Decodes into the `size` bytes at `out` as far as the input goes, and
  // says in `produced` how many it wrote. A byte given after the end of the
  // stream is a fault.
  PackageRead Decode(unsigned char* out, size_t size, size_t* produced, platform::OsError* error);
  // No more input comes: kGood only if the stream has ended.
  PackageRead Finish(platform::OsError* error);

  // Whether the reader must prove the check value and length itself.
  bool LeavesCheckToReader() const { return byReader_; }
  // Once the stream has ended: the CRC-32 and the length (modulo 2^32) of
  // the decoded bytes that its trailer records.
  uint32_t TrailerCheckValue() const;
  uint32_t TrailerLength() const;

 private:
  // Made when the first input comes, once the header's flags are known.
  std::unique_ptr<GzipInflater> inflater_;
  std::string place_;
  bool byReader_;
  Engine engine_;
  bool anyInput_ = false;
  bool failed_ = false;
};

// The check value and length of decoded bytes, worked out by whoever takes
// them from a GzipDecoder that leaves them to its reader.
class GzipCheck {
 public:
  void Add(const unsigned char* data, size_t size);
  // kGood if they match what the stream's trailer records; otherwise
  // kDamaged with zlib's words for it.
  PackageRead Prove(const GzipDecoder& decoder, const std::string& place,
                    platform::OsError* error) const;

 private:
  uint32_t crc_ = 0;
  uint64_t length_ = 0;
};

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
