#pragma once

#include <cstdint>
#include <string>

// A Windows FILETIME: 100-ns intervals since 1601, low word first.
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;
};

// One folder or file of the package's file tree. The tree hangs below a
// root node named "root" that has no parent; its children are the top-level
// records, "." and ".." first.
struct FileNode {
  std::string name;
  uint32_t isDirectory = 0;
  FileTime lastWriteTime;
  FileTime creationTime;
  uint32_t size = 0;
  int64_t id = 0;
  int64_t nextSiblingId = 0;
  int64_t firstChildId = 0;
  int64_t parentId = 0;
  FileNode* nextSibling = nullptr;
  FileNode* firstChild = nullptr;
  FileNode* parent = nullptr;
};

// Reads the decompressed file-structure table at `path` into a tree and
// returns its root, which the caller owns. Sets totalBytes, recordCount,
// progressStep and phaseProgress in the status block. Always returns a root;
// when the file cannot be opened it has no children.
FileNode* ReadFileTree(const std::string& path);

// Frees `node`, the nodes after it in its sibling chain and all their
// subtrees. Given nullptr it does nothing.
void FreeFileTree(FileNode* node);
