#include "update/staging_folder.h"

#include "platform/path.h"

std::string StagingFolderPath(const std::string& installPath) {
  return installPath + platform::kPathSeparatorText + kStagingFolderName +
         platform::kPathSeparatorText;
}
