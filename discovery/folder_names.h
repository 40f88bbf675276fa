#pragma once

#include <array>
#include <string_view>

// Folder names are compared without regard to letter case: installations are
// found on Windows volumes, which ignore case, and on Linux copies of them,
// which keep Windows' mixed case. Only ASCII letters are folded, as the names
// compared here are all plain ASCII.

inline char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// True when `name` equals `lowerName` (already in lower case) ignoring case.
inline bool EqualsIgnoringCase(std::string_view name, std::string_view lowerName) {
  if (name.size() != lowerName.size())
    return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (FoldAscii(name[i]) != lowerName[i])
      return false;
  }
  return true;
}

// The folders that the scanner never enters, at any depth: large system and
// product trees that cannot hold an installation. Matched as whole names, so
// "windows2" or "java tools" are still explored.
const std::array<std::string_view, 22>& ExcludedFolderNames();

// True when `name`, in any letter case, is one of ExcludedFolderNames().
bool IsExcludedFolderName(std::string_view name);
