/*
 * Decides which top-level names belong to staging and builds the paths inside the staging folder.
 * Absolute places are joined from the relative ones, so the two forms cannot drift apart. One name
 * test is broad and compares normalized keys; the other accepts exact names only.
 */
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
  return key == EntryKey(kStagingFolderName) || key == EntryKey(kStagingLockName) ||
         key.rfind(EntryKey(kRetiredStagingPrefix), 0) == 0;
}

bool NamesRetiredStagingFolder(const std::string& name) {
  const size_t prefix = sizeof kRetiredStagingPrefix - 1;
  // A bare prefix with no suffix is refused as well.
  if (name.size() <= prefix || name.compare(0, prefix, kRetiredStagingPrefix) != 0)
    return false;
  for (size_t i = prefix; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
      return false;
  }
  return true;
}

StagingLayout StagingPlacesRelative() {
  const std::string folder = kStagingFolderName;
  // The values fill StagingLayout by position; all its fields are strings, so a swapped pair would
  // still compile.
  return {folder, platform::Join(folder, kTreeFolderName), platform::Join(folder, kMarkName),
          platform::Join(folder, kJournalName), platform::Join(folder, kOldFolderName)};
}

StagingLayout StagingLayoutFor(const std::string& installPath) {
  const StagingLayout places = StagingPlacesRelative();
  return {platform::Join(installPath, places.folder), platform::Join(installPath, places.tree),
          platform::Join(installPath, places.mark), platform::Join(installPath, places.journal),
          platform::Join(installPath, places.old)};
}
