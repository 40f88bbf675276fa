#include "update/removal_list.h"

#include "platform/ascii_case.h"
#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/path.h"
#include "update/delete_tree.h"
#include "update/staging_folder.h"

namespace {

using platform::EqualsIgnoringCase;
using platform::IsPathSeparator;
using platform::kPathSeparator;
using platform::kPathSeparatorText;

// Packages are written on one system and applied on either, so an item's
// separators, "\" or "/", are turned into this system's before the item is
// joined to the installation folder: "\Docs\*" and "/Docs/*" then name the
// same folder on Windows and on Linux.
std::string NativeItem(const std::string& item) {
  std::string native = item;
  for (char& c : native) {
    if (c == '\\' || c == '/')
      c = kPathSeparator;
  }
  return native;
}

// The levels an item names, split at either separator so that a ".." hidden
// behind the other system's separator is seen as well; empty and "." levels
// name nothing and are dropped.
std::vector<std::string> ItemLevels(const std::string& item) {
  std::vector<std::string> levels;
  std::string level;
  auto flush = [&] {
    if (!level.empty() && level != ".")
      levels.push_back(level);
    level.clear();
  };
  for (char c : item) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      level += c;
    }
  }
  flush();
  return levels;
}

enum class Verdict { kApply, kNothing, kWholeInstallation, kRefuse };

struct Judgement {
  Verdict verdict = Verdict::kApply;
  std::string reason;
};

Judgement JudgeItem(const std::string& item, const std::string& path, bool severalItems) {
  if (item.empty())
    return {Verdict::kNothing, ""};
  if (severalItems && !IsPathSeparator(item[0])) {
    return {Verdict::kRefuse,
            "does not begin with a separator and so names something beside "
            "the installation"};
  }
  std::vector<std::string> levels = ItemLevels(item);
  for (const std::string& level : levels) {
    if (level == "..")
      return {Verdict::kRefuse, "leaves the installation"};
  }
  const bool folderMode =
      path.size() >= 2 && path.back() == '*' && path[path.size() - 2] == kPathSeparator;
  if (folderMode && !levels.empty() && levels.back() == "*")
    levels.pop_back();
  if (levels.empty())
    return {folderMode ? Verdict::kWholeInstallation : Verdict::kNothing, ""};
  if (EqualsIgnoringCase(levels.front(), kStagingFolderName)) {
    return {Verdict::kRefuse, "names the staging folder"};
  }
  return {Verdict::kApply, ""};
}

// Empties the installation of everything but the staging folder, which holds
// the checked package about to be installed.
bool RemoveInstallationContent(const std::string& installPath,
                               std::vector<platform::OsError>* failures) {
  const std::string folder = installPath + kPathSeparatorText;
  std::vector<platform::DirEntry> entries;
  {
    platform::DirectorySearch search;
    if (!search.Start(folder + "*"))
      return true;
    platform::DirEntry entry;
    while (search.Next(&entry)) {
      if (entry.name == "." || entry.name == "..")
        continue;
      if (EqualsIgnoringCase(entry.name, kStagingFolderName))
        continue;
      entries.push_back(entry);
    }
  }
  bool removed = true;
  for (const platform::DirEntry& entry : entries) {
    const std::string path = folder + entry.name;
    if (entry.isLink) {
      // A link goes as a link; what it points to is not part of the installation.
      if (!platform::RemoveFile(path) && !platform::RemoveFolder(path)) {
        if (failures != nullptr)
          failures->push_back(platform::MakeOsError("remove", path));
        removed = false;
      }
    } else if (entry.isDirectory) {
      removed = DeleteDirectoryTree(path + kPathSeparatorText + "*", failures) && removed;
    } else {
      removed = DeleteDirectoryTree(path, failures) && removed;
    }
  }
  return removed;
}

// Removes one item; false if it was refused or not removed completely.
bool RemoveItem(const std::string& installPath, const std::string& item, const std::string& path,
                bool severalItems, std::vector<platform::OsError>* failures) {
  Judgement judgement = JudgeItem(item, path, severalItems);
  switch (judgement.verdict) {
    case Verdict::kNothing:
      return true;
    case Verdict::kRefuse:
      if (failures != nullptr) {
        platform::OsError refusal;
        refusal.operation = "remove";
        refusal.path = path;
        refusal.detail = "removal item '" + item + "' refused: it " + judgement.reason;
        failures->push_back(std::move(refusal));
      }
      return false;
    case Verdict::kWholeInstallation:
      return RemoveInstallationContent(installPath, failures);
    case Verdict::kApply:
      break;
  }
  return DeleteDirectoryTree(path, failures);
}

}  // namespace

size_t ApplyRemovalList(std::string& removalList, const std::string& installPath,
                        std::vector<platform::OsError>* failures) {
  if (removalList.empty())
    return 0;
  size_t failed = 0;
  std::string::size_type colon = removalList.find(':');
  if (colon == std::string::npos) {
    const std::string item = NativeItem(removalList);
    if (!RemoveItem(installPath, item, installPath + kPathSeparatorText + item, false, failures))
      failed++;
    return failed;
  }
  while (colon != std::string::npos) {
    const std::string item = NativeItem(removalList.substr(0, colon));
    removalList.erase(0, colon + 1);
    if (!RemoveItem(installPath, item, installPath + item, true, failures))
      failed++;
    colon = removalList.find(':');
  }
  const std::string last = NativeItem(removalList);
  if (!RemoveItem(installPath, last, installPath + last, true, failures))
    failed++;
  return failed;
}
