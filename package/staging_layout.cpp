#include "package/staging_layout.h"

#include "package/bare_name.h"
#include "platform/path.h"

namespace {

constexpr const char kTreeFolderName[] = "files";

}  // namespace

bool NamesStagingFolder(const std::string& name) {
  return EntryKey(name) == EntryKey(kStagingFolderName);
}

StagingLayout StagingLayoutFor(const std::string& installPath) {
  StagingLayout layout;
  layout.folder = installPath + platform::kPathSeparatorText + kStagingFolderName +
                  platform::kPathSeparatorText;
  layout.tree = layout.folder + kTreeFolderName + platform::kPathSeparatorText;
  layout.compressedTable = layout.folder + "CompressedFileStructure.bin";
  layout.table = layout.folder + "FileStructure.bin";
  layout.compressedPayload = layout.folder + "CompressedBinary.bin";
  layout.payload = layout.folder + "CombinedBinary.bin";
  return layout;
}
