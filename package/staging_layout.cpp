#include "package/staging_layout.h"

#include "package/bare_name.h"
#include "platform/path.h"

namespace {

constexpr const char kTreeFolderName[] = "files";
constexpr const char kMarkName[] = "StagingFolder.mark";
constexpr const char kJournalName[] = "Update.journal";
constexpr const char kOldFolderName[] = "old";

}  // namespace

bool NamesStagingFolder(const std::string& name) {
  const std::string key = EntryKey(name);
  return key == EntryKey(kStagingFolderName) || key == EntryKey(kStagingLockName);
}

StagingLayout StagingPlacesRelative() {
  const std::string folder = kStagingFolderName;
  return {folder, platform::Join(folder, kTreeFolderName), platform::Join(folder, kMarkName),
          platform::Join(folder, kJournalName), platform::Join(folder, kOldFolderName)};
}

StagingLayout StagingLayoutFor(const std::string& installPath) {
  const StagingLayout places = StagingPlacesRelative();
  return {platform::Join(installPath, places.folder), platform::Join(installPath, places.tree),
          platform::Join(installPath, places.mark), platform::Join(installPath, places.journal),
          platform::Join(installPath, places.old)};
}
