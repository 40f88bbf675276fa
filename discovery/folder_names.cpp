/*
 * Tells whether a folder name is excluded by a cheap length test, then a comparison with one fixed
 * list, from which the length limits are computed too.
 */
#include "discovery/folder_names.h"

#include <algorithm>
#include <utility>

#include "platform/ascii_case.h"

// With fewer than 22 names, empty entries would fill the array and bring the shortest length down
// to 0.
const std::array<std::string_view, 22>& ExcludedFolderNames() {
  static constexpr std::array<std::string_view, 22> kNames = {
      "windows",
      "documents and settings",
      "recycler",
      "adobe",
      "common files",
      "google",
      "intel",
      "java",
      "logitech",
      "messenger",
      "microsoft office",
      "microsoft visual studio",
      "microsoft visual studio .net",
      "microsoft visual studio .net 2003",
      "microsoft .net",
      "msdn",
      "msn",
      "norton antivirus",
      "symantec",
      "windows nt",
      "matlab",
      "winnt",
  };
  return kNames;
}

bool IsExcludedFolderName(std::string_view name) {
  // Every folder of a drive passes through here, so a name of a length that
  // no excluded name has leaves at once.
  static const auto kLengths = [] {
    // Starts inverted so that the first name sets both ends; the list gives 3 ("msn") to 33
    // ("microsoft visual studio .net 2003").
    std::pair<size_t, size_t> range{~size_t{0}, 0};
    for (std::string_view excluded : ExcludedFolderNames()) {
      range.first = std::min(range.first, excluded.size());
      range.second = std::max(range.second, excluded.size());
    }
    return range;
  }();
  if (name.size() < kLengths.first || name.size() > kLengths.second)
    return false;
  for (std::string_view excluded : ExcludedFolderNames()) {
    if (platform::EqualsIgnoringCase(name, excluded))
      return true;
  }
  return false;
}
