#include "package/resource_spill.h"

#include "platform/file_stream.h"
#include "platform/resources.h"

namespace {

platform::OsError ResourceError(int resourceId, const std::string& typeName,
                                const std::string& detail) {
  return platform::MakeTextError("find resource", typeName + " " + std::to_string(resourceId),
                                 detail);
}

}  // namespace

PackageRead SpillResource(int resourceId, const std::string& typeName, const std::string& filePath,
                          platform::OsError* error) {
  // The file is made before the resource is looked up, so that a missing
  // resource still leaves an empty file for the next step to find.
  platform::FileStream out;
  if (!out.Open(filePath, "wb")) {
    platform::StoreError(error, platform::MakeOsError("create", filePath));
    return PackageRead::kFailed;
  }

  PackageRead result = PackageRead::kGood;
  platform::ResourceRef ref;
  if (!platform::LookupResource(resourceId, typeName, &ref)) {
    platform::StoreError(
        error, ResourceError(resourceId, typeName, "the executable has no such resource"));
    result = PackageRead::kDamaged;
  } else if (ref.size == 0) {
    // A package resource is never empty: even an empty gzip stream has a
    // header and a trailer. An empty one means a damaged package.
    platform::StoreError(error, ResourceError(resourceId, typeName, "the resource is empty"));
    result = PackageRead::kDamaged;
  } else {
    // Where the resource is mapped, this is one write of the whole size
    // straight from the image; otherwise it comes in pieces read from the
    // executable file.
    bool writeFailed = false;
    bool read = platform::ReadResource(ref, [&](const unsigned char* data, size_t size) {
      if (out.Write(data, size))
        return true;
      writeFailed = true;
      return false;
    });
    if (writeFailed) {
      platform::StoreError(error, platform::MakeOsError("write", filePath, out.Error()));
      result = PackageRead::kFailed;
    } else if (!read) {
      platform::StoreError(
          error,
          platform::MakeOsError("read resource", typeName + " " + std::to_string(resourceId)));
      result = PackageRead::kFailed;
    }
  }

  // Buffered bytes reach the disk only when the file is closed, so a full
  // disk may show itself here first.
  if (!out.Close() && result == PackageRead::kGood) {
    platform::StoreError(error, platform::MakeOsError("write", filePath, out.Error()));
    result = PackageRead::kFailed;
  }
  return result;
}
