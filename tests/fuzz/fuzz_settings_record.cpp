// The settings record and its removal list, as the wizard and the worker
// read them from a package.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/removal_items.h"
#include "package/settings_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UpdateSettings settings = DecodeSettingsRecord(data, size);
  platform::OsError fault;
  ProveSettingsRecord(data, size, &fault);
  std::vector<RemovalItem> items;
  if (ParseRemovalList(settings.removalList, &items, &fault)) {
    for (const RemovalItem& item : items) {
      for (const std::string& level : item.levels) {
        // A level that survived the parse never climbs out.
        if (level == ".." || level.empty())
          __builtin_trap();
      }
    }
  }
  return 0;
}
