#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "package/payload_extract.h"
#include "platform/resources.h"
#include "status/progress.h"

// The combined payload, decompressed from the executable's resource on a
// thread of its own while the caller's thread takes it in order: the
// extraction writes the staged files while the bytes after them are being
// decompressed. The two threads are joined by a few blocks of memory, so
// that memory stays the same whatever the payload's size, and a slow disk
// holds the decompression back instead of filling memory. The check value
// and length of the stream are worked out on the taking side, beside the
// decompression rather than after it, and proven by End().
class ResourcePayload : public PayloadSource {
 public:
  // Starts decompressing the resource `ref`, named `name` in messages.
  // `progress`, if given, hears on the taking thread how much of
  // `expectedBytes` has been taken, in thousandths (0 while nothing is
  // expected; more than expected takes it past 1000).
  ResourcePayload(const platform::ResourceRef& ref, std::string name, uint64_t expectedBytes,
                  ProgressCallback progress);
  // Stops the decompression if it still runs, and waits for its thread.
  ~ResourcePayload() override;
  ResourcePayload(const ResourcePayload&) = delete;
  ResourcePayload& operator=(const ResourcePayload&) = delete;

  Piece Next(size_t most) override;
  // kGood only if the stream ended whole, check value and length included,
  // with nothing after it.
  PackageRead End(platform::OsError* error) override;

 private:
  struct Shared;
  // Decompresses into the blocks; runs on the thread.
  static void Decompress(Shared* shared);

  std::unique_ptr<Shared> shared_;
  uint64_t expectedBytes_;
  ProgressCallback progress_;
  std::thread thread_;
};
