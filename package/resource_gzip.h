#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "package/gzip.h"
#include "package/package_read.h"
#include "platform/os_error.h"
#include "platform/resources.h"

// The package's compressed resources, read where they lie in the executable:
// in the mapped image on Windows, in the executable file on Linux. Nothing
// is written out on the way, so each byte of a package is read once and the
// decompressed bytes are written once, where they belong.

// How messages name a resource: its type name and id ("compressedbinary 130").
std::string ResourceName(int id, const std::string& typeName);

// Finds the resource with a numeric id and a type name in the executable
// that lookups read (see platform::LookupResource). A missing or empty one
// makes the package damaged: even an empty gzip stream has a header and a
// trailer.
PackageRead LocatePackageResource(int id, const std::string& typeName, platform::ResourceRef* ref,
                                  platform::OsError* error);

// Where a resource's decoded bytes go: room to decode into, and word of how
// much of it was filled.
class DecodeTarget {
 public:
  virtual ~DecodeTarget() = default;
  // Room for the next decoded bytes; none (a size of 0) ends the decoding.
  virtual std::pair<unsigned char*, size_t> Room() = 0;
  // `size` bytes were decoded into the room last given; false ends the
  // decoding.
  virtual bool Filled(size_t size) = 0;
};

// Decodes the gzip stream of the resource `ref` through `decoder` into
// `target`. kGood once the stream has ended, whole, with nothing after it
// (see GzipDecoder); kDamaged at its first fault; kFailed when the
// executable cannot be read, and when the target ended the decoding (the
// target keeps its own reason).
PackageRead DecodeResource(const platform::ResourceRef& ref, const std::string& name,
                           GzipDecoder& decoder, DecodeTarget& target, platform::OsError* error);

// The same through a decoder that checks everything itself, handing each
// piece of output to `sink`, which ends the decoding by returning false.
PackageRead DecodeResource(const platform::ResourceRef& ref, const std::string& name,
                           const std::function<bool(const unsigned char* data, size_t size)>& sink,
                           platform::OsError* error);
