#pragma once

#include <string>

#include "package/file_tree.h"
#include "package/package_read.h"
#include "platform/file_stream.h"
#include "platform/os_error.h"
#include "status/progress.h"

struct ExtractResult {
  // kGood when every file entry was staged whole and nothing followed the
  // last one; otherwise the first fault, which ended the extraction.
  PackageRead read = PackageRead::kGood;
  platform::OsError failure;

  bool Succeeded() const { return read == PackageRead::kGood; }
};

// Unpacks the combined payload, positioned at its first entry, into the
// folder `treeFolder` (ending in a separator): one entry per file node of the
// chain starting at `first`, in tree order, each file at its relative place.
// Every name of the tree is checked first, and a name that is not a bare name
// refuses the whole tree before anything is written. The payload is proven as
// it is read: each entry's header must stand for its record (magic, id,
// size), its content must be there whole, and nothing may follow the last
// entry; the first entry that fails this ends the extraction as a damaged
// package. An entry that names another record or lacks the magic shows its
// message box first ("Error in extracting Files", "Error in extracting Files
// 2"). A folder or file that cannot be created or written ends it as a
// failure of the system. Content is copied 1024 bytes at a time, so give
// `payload` a large buffer (SetBufferSize) right after opening it. Takes one
// step of `progress`, if given, for every node visited.
ExtractResult ExtractPayload(FileNode* first, const std::string& treeFolder,
                             platform::FileStream& payload, StepProgress* progress = nullptr);
