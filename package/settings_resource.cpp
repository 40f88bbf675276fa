#include "package/settings_resource.h"

#include <algorithm>

#include "package/settings_record.h"
#include "platform/resources.h"

std::vector<unsigned char> ReadSettingsResource() {
  std::vector<unsigned char> bytes;
  platform::ResourceRef ref;
  if (!platform::LookupResource(kSettingsResourceId, kSettingsResourceType, &ref) ||
      ref.size == 0) {
    return bytes;
  }
  bytes.reserve(static_cast<size_t>(std::min<uint64_t>(ref.size, kSettingsRecordSize)));
  // A resource larger than the record contributes only its first 7700 bytes;
  // the sink stops the reading as soon as the record is full.
  platform::ReadResource(ref, [&bytes](const unsigned char* data, size_t size) {
    size_t wanted = std::min(size, kSettingsRecordSize - bytes.size());
    bytes.insert(bytes.end(), data, data + wanted);
    return bytes.size() < kSettingsRecordSize;
  });
  return bytes;
}
