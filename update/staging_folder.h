#pragma once

#include <string>

// The name of the staging folder below the installation folder.
inline constexpr const char kStagingFolderName[] = "TempUpdate";

// Where an update unpacks its package before anything of the installation
// changes: installPath, a separator, "TempUpdate" and a separator.
std::string StagingFolderPath(const std::string& installPath);
