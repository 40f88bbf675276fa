#pragma once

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

// Walks `folder` in byte-wise name order. Refuses, naming the path, what the
// updater cannot carry: a symbolic link or other non-regular file, a file of
// 4 GiB or more, a name a package cannot carry, with the reason (see
// PackageNameRefusal: not UTF-8, too long, or forbidden on Windows), two names of one folder that
// are one on Windows (see EntryKey), and an entry that would land at the installation's top level
// under the staging folder's name. False with `error` set on the first refusal.
bool ScanPackageFolder(const std::string& folder, std::vector<SourceItem>* topLevel,
                       platform::OsError* error);

// Converts scanned items into the table layer's description.
std::vector<TableItem> ToTableItems(const std::vector<SourceItem>& items);
