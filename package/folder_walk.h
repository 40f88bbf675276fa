#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "platform/os_error.h"

// The packer's walk over the folder whose contents a package brings.

// A folder or file found below the package folder, with the path it is read
// from. Folders hold their entries in byte-wise name order.
struct SourceItem {
  TableItem item;  // name, kind, size and times; item.children stays empty
  std::string sourcePath;
  std::vector<SourceItem> children;
};

// Told of each file as the walk finds it, in the order of the package's table
// and payload, with the id its record will have in the table (see
// LayOutFileTable), so that its content can be packed while the walk goes on.
// Ids beyond 32 bits wrap; the writer refuses such a table once it is whole.
using FoundFile = std::function<void(const SourceItem& file, uint32_t id)>;

// Walks `folder` in byte-wise name order. Refuses, naming the path, what the
// updater cannot carry: a symbolic link or other non-regular file, a file of
// 4 GiB or more, a name a package cannot carry, with the reason (see
// PackageNameRefusal: not UTF-8, too long, or forbidden on Windows), two names of one folder that
// are one on Windows (see EntryKey), and an entry that would land at the installation's top level
// under the staging folder's name. False with `error` set on the first refusal.
// `found`, if given, is called for each file before the walk goes on.
bool ScanPackageFolder(const std::string& folder, std::vector<SourceItem>* topLevel,
                       platform::OsError* error, const FoundFile& found = FoundFile());

// Converts scanned items into the table layer's description.
std::vector<TableItem> ToTableItems(const std::vector<SourceItem>& items);
