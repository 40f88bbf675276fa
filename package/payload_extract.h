#pragma once

#include <string>
#include <vector>

#include "package/file_tree.h"
#include "platform/file_stream.h"
#include "platform/os_error.h"
#include "status/progress.h"

struct ExtractResult {
  // A name in the tree that is not a bare name; when set, nothing was written.
  bool refused = false;
  std::string refusedName;
  // File entries that were not staged whole (header, content, writes).
  std::vector<platform::OsError> failures;

  bool Succeeded() const { return !refused && failures.empty(); }
};

// Unpacks the combined payload, positioned at its first entry, into the
// staging folder: one entry per file node of the chain starting at `first`,
// in tree order. Checks every name of the tree first and refuses the whole
// tree if one is not a bare name. Content is copied 1024 bytes at a time, so
// give `payload` a large buffer (SetBufferSize) right after opening it.
// Entries whose header names another record or lacks the magic are still
// written, after their message box, but count as failures. Takes one step of
// `progress`, if given, for every node visited.
ExtractResult ExtractPayload(FileNode* first, const std::string& stagingFolder,
                             platform::FileStream& payload, StepProgress* progress = nullptr);
