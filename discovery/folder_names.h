#pragma once

#include <array>
#include <string_view>

// Folder names are compared without regard to letter case: installations are
// found on Windows volumes, which ignore case, and on Linux copies of them,
// which keep Windows' mixed case.

// The folders that the scanner never enters, at any depth: large system and
// product trees that cannot hold an installation. Matched as whole names, so
// "windows2" or "java tools" are still explored.
const std::array<std::string_view, 22>& ExcludedFolderNames();

// True when `name`, in any letter case, is one of ExcludedFolderNames().
bool IsExcludedFolderName(std::string_view name);
