#pragma once

#include <string>
#include <string_view>

// Names as Windows matches them without regard to letter case, for every
// script: each UTF-16 unit upper-cased by the system's one-to-one mapping
// (no "ß" to "SS", no locale), as the file system and CompareStringOrdinal
// with ignore-case do. The Linux side applies the same mapping wherever it
// has to know which names Windows takes for one, so that a package means
// the same on both systems.
namespace platform {

// `name` (UTF-8) with every letter of the Basic Multilingual Plane in upper
// case, as Windows upper-cases a name to compare it. Bytes that are not
// UTF-8 are kept as they are.
std::string UpperCaseName(std::string_view name);

// True when Windows takes the two UTF-8 names for one, letter case aside.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
