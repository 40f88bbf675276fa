/*
 * Builds English sentences about planned changes and whole removals from the values given, without
 * looking at the disk.
 */
#include "status/update_events.h"

std::string DescribePlannedChange(const PlannedChange& planned) {
  // A change that is neither added nor replaced reads as a removal.
  const char* verb = planned.change == FileChange::kAdded      ? "add "
                     : planned.change == FileChange::kReplaced ? "replace "
                                                               : "remove ";
  // Folders and links return early, since their `bytes` is 0 and would read as an empty file.
  if (planned.kind == PlannedChange::Kind::kFolder)
    return verb + planned.path + " (a folder, with everything in it)";
  if (planned.kind == PlannedChange::Kind::kLink)
    return verb + planned.path + " (a link; what it leads to stays)";
  return verb + planned.path + " (" + std::to_string(planned.bytes) + " bytes)";
}

std::string DescribeWholeRemoval(const std::string& item, const std::string& installPath) {
  return "The removal item '" + item + "' removes the whole installation: everything in " +
         installPath + " goes, and the update's files are all that is left.";
}
