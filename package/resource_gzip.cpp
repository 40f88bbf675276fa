/*
 * Feeds the bytes of an executable's resource through a gzip decoder into a target that supplies
 * the output memory. LocatePackageResource comes first: it turns a missing or empty resource into
 * kDamaged and otherwise fills the reference that DecodeResource reads. Both forms of
 * DecodeResource share one loop, since the sink form wraps its callback in a target with a buffer
 * and calls the other.
 */
#include "package/resource_gzip.h"

#include <vector>

namespace {

// Output pieces of the plain decoding.
constexpr size_t kOutputPiece = 256 * 1024;

platform::OsError ResourceFault(int id, const std::string& typeName, const std::string& detail) {
  return platform::MakeTextError("find resource", ResourceName(id, typeName), detail);
}

// Hands decoded bytes to a sink through a buffer of its own.
class SinkTarget : public DecodeTarget {
 public:
  explicit SinkTarget(const std::function<bool(const unsigned char*, size_t)>& sink)
      : sink_(sink), buffer_(kOutputPiece) {}

  std::pair<unsigned char*, size_t> Room() override { return {buffer_.data(), buffer_.size()}; }
  // A decoding step may produce nothing; the sink is not called for it and decoding goes on.
  bool Filled(size_t size) override { return size == 0 || sink_(buffer_.data(), size); }

 private:
  // Held by reference, so the callable must outlive this target.
  const std::function<bool(const unsigned char*, size_t)>& sink_;
  std::vector<unsigned char> buffer_;
};

}  // namespace

std::string ResourceName(int id, const std::string& typeName) {
  return typeName + " " + std::to_string(id);
}

PackageRead LocatePackageResource(int id, const std::string& typeName, platform::ResourceRef* ref,
                                  platform::OsError* error) {
  if (!platform::LookupResource(id, typeName, ref)) {
    platform::StoreError(error, ResourceFault(id, typeName, "the executable has no such resource"));
    return PackageRead::kDamaged;
  }
  if (ref->size == 0) {
    platform::StoreError(error, ResourceFault(id, typeName, "the resource is empty"));
    return PackageRead::kDamaged;
  }
  return PackageRead::kGood;
}

PackageRead DecodeResource(const platform::ResourceRef& ref, const std::string& name,
                           GzipDecoder& decoder, DecodeTarget& target, platform::OsError* error) {
  PackageRead outcome = PackageRead::kGood;
  bool targetEnded = false;
  // Where the resource is mapped, this is one piece of the whole size;
  // otherwise it comes in pieces read from the executable file.
  const bool read = platform::ReadResource(ref, [&](const unsigned char* data, size_t size) {
    decoder.Give(data, size);
    while (!decoder.NeedsInput()) {
      std::pair<unsigned char*, size_t> room = target.Room();
      if (room.second == 0) {
        targetEnded = true;
        return false;
      }
      size_t produced = 0;
      outcome = decoder.Decode(room.first, room.second, &produced, error);
      if (outcome != PackageRead::kGood)
        return false;
      if (!target.Filled(produced)) {
        targetEnded = true;
        return false;
      }
    }
    return true;
  });
  // The order of these checks matters: a callback that returned false may leave `read` false as
  // well, and testing that first would report a read error in place of the decoder's fault or the
  // target's stop.
  if (outcome != PackageRead::kGood)
    return outcome;
  if (targetEnded)
    return PackageRead::kFailed;
  if (!read) {
    platform::StoreError(error, platform::MakeOsError("read resource", name));
    return PackageRead::kFailed;
  }
  // Running out of input does not prove that the stream was whole, so the decoder has the last
  // word.
  return decoder.Finish(error);
}

PackageRead DecodeResource(const platform::ResourceRef& ref, const std::string& name,
                           const std::function<bool(const unsigned char* data, size_t size)>& sink,
                           platform::OsError* error) {
  GzipDecoder decoder(name);
  SinkTarget target(sink);
  return DecodeResource(ref, name, decoder, target, error);
}
