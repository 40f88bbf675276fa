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
  return EntryKey(name) == EntryKey(kStagingFolderName);
}

StagingLayout StagingLayoutFor(const std::string& installPath) {
  StagingLayout layout;
  layout.folder = installPath + platform::kPathSeparatorText + kStagingFolderName +
                  platform::kPathSeparatorText;
  layout.tree = layout.folder + kTreeFolderName + platform::kPathSeparatorText;
  layout.mark = layout.folder + kMarkName;
  layout.journal = layout.folder + kJournalName;
  layout.old = layout.folder + kOldFolderName + platform::kPathSeparatorText;
  return layout;
}

StagingPlaces StagingPlacesRelative() {
  const std::string folder = kStagingFolderName;
  const std::string in = folder + platform::kPathSeparatorText;
  return {folder, in + kMarkName, in + kJournalName, in + kOldFolderName};
}
