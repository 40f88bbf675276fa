#include "package/folder_walk.h"

#include <algorithm>
#include <optional>
#include <set>

#include "package/bare_name.h"
#include "package/staging_layout.h"
#include "platform/directory_search.h"
#include "platform/file_info.h"
#include "platform/path.h"

namespace {

constexpr uint64_t kLargestFile = 0xFFFFFFFFull;  // the table's size fields are 32 bits

using Kind = platform::FileInfo::Kind;

FileTime ToFileTime(uint64_t ticks) {
  return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

// A refusal of something the walk found, naming its path.
platform::OsError Refusal(const std::string& path, const std::string& reason) {
  return platform::MakeTextError("pack", path, reason);
}

// What the walk carries from level to level.
struct Walk {
  const FoundFile& found;
  // The id of the next table record: the table lists every folder's entries
  // in pre-order, each level led by "." and "..", and numbers them from 0.
  uint64_t nextId = 0;
};

// `installTopLevel`: the entries of this level land at the installation's
// top level (the package folder itself, or folders named "root" below it).
bool ScanLevel(const std::string& folder, bool installTopLevel, Walk* walk,
               std::vector<SourceItem>* items, platform::OsError* error) {
  platform::DirectorySearch search;
  if (!search.Start(platform::Join(folder, "*"))) {
    platform::StoreError(error, platform::MakeOsError("list folder", folder));
    return false;
  }
  std::vector<std::string> names;
  std::vector<bool> links;
  platform::DirEntry entry;
  while (search.Next(&entry)) {
    if (entry.name == "." || entry.name == "..")
      continue;
    names.push_back(entry.name);
    links.push_back(entry.isLink);
  }
  search.Close();

  // std::string compares bytes as unsigned values, which gives the same
  // order on every system and in every locale.
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });

  std::set<std::string> keys;
  items->reserve(names.size());
  walk->nextId += 2;  // "." and ".."
  for (size_t index : order) {
    const std::string& name = names[index];
    std::string path = platform::Join(folder, name);
    if (std::optional<std::string> refusal = PackageNameRefusal(name)) {
      platform::StoreError(error, Refusal(path, *refusal));
      return false;
    }
    if (!keys.insert(EntryKey(name)).second) {
      platform::StoreError(error, Refusal(path,
                                          "another entry of its folder has the same name on "
                                          "Windows, where letter case and trailing dots and "
                                          "spaces do not count"));
      return false;
    }
    if (installTopLevel && NamesStagingFolder(name)) {
      platform::StoreError(
          error, Refusal(path,
                         "the updater stages its package in a folder of this name below the "
                         "installation, so a package cannot bring it there"));
      return false;
    }
    platform::FileInfo info;
    if (links[index]) {
      info.kind = Kind::kLink;
    } else if (!platform::GetFileInfo(path, &info)) {
      platform::StoreError(error, platform::MakeOsError("read the attributes of", path));
      return false;
    }
    if (info.kind == Kind::kLink) {
      platform::StoreError(
          error, Refusal(path, "it is a symbolic link; an update package cannot carry links"));
      return false;
    }
    if (info.kind == Kind::kOther) {
      platform::StoreError(error, Refusal(path, "it is neither a regular file nor a folder"));
      return false;
    }
    if (info.kind == Kind::kFile && info.size > kLargestFile) {
      platform::StoreError(error, Refusal(path, "it is " + std::to_string(info.size) +
                                                    " bytes long; an update package holds files "
                                                    "below 4 GiB"));
      return false;
    }
    SourceItem item;
    item.item.name = name;
    item.item.isDirectory = info.kind == Kind::kFolder;
    item.item.size = item.item.isDirectory ? 0 : static_cast<uint32_t>(info.size);
    item.item.lastWriteTime = ToFileTime(info.lastWriteTime);
    item.item.creationTime = ToFileTime(info.creationTime);
    item.sourcePath = path;
    const uint64_t id = walk->nextId++;
    if (!item.item.isDirectory && walk->found)
      walk->found(item, static_cast<uint32_t>(id));
    if (item.item.isDirectory &&
        !ScanLevel(path, installTopLevel && name == "root", walk, &item.children, error)) {
      return false;
    }
    items->push_back(std::move(item));
  }
  return true;
}

}  // namespace

bool ScanPackageFolder(const std::string& folder, std::vector<SourceItem>* topLevel,
                       platform::OsError* error, const FoundFile& found) {
  topLevel->clear();
  // The package folder itself may be reached through a link; only its
  // contents must be real files and folders. (GetFileInfo follows a link,
  // and takes a name in any script on every system.)
  platform::FileInfo info;
  if (!platform::GetFileInfo(folder, &info) || info.kind != Kind::kFolder) {
    platform::StoreError(error, Refusal(folder, "it is not a folder"));
    return false;
  }
  Walk walk{found};
  return ScanLevel(folder, true, &walk, topLevel, error);
}

std::vector<TableItem> ToTableItems(const std::vector<SourceItem>& items) {
  std::vector<TableItem> converted;
  converted.reserve(items.size());
  for (const SourceItem& source : items) {
    TableItem item = source.item;
    item.children = ToTableItems(source.children);
    converted.push_back(std::move(item));
  }
  return converted;
}
