#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "status/progress.h"

// A Windows FILETIME: 100-ns intervals since 1601, low word first.
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;
};

// One folder or file of the package's file tree. Nodes link to each other
// with plain pointers; the FileTree that holds them owns them all.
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

// The package's file tree: a root node named "root" that has no parent, and
// below it the table's records, the top level's "." and ".." first. The tree
// owns every node and frees them all when it goes, however deep they nest.
class FileTree {
 public:
  // A bare root.
  FileTree();
  ~FileTree();
  FileTree(FileTree&& other) noexcept;
  FileTree& operator=(FileTree&& other) noexcept;
  FileTree(const FileTree&) = delete;
  FileTree& operator=(const FileTree&) = delete;

  FileNode* Root() const { return root_.get(); }
  // The first top-level node, or nullptr for a bare root.
  FileNode* First() const { return root_ != nullptr ? root_->firstChild : nullptr; }

  // The 64-bit sum of every record's size.
  uint64_t totalBytes = 0;
  // The record count that the table's header announces; 0 when the header
  // could not be read whole, and unset when the table could not be opened.
  std::optional<uint32_t> recordCount;
  // What one record or tree node is worth on a phase's progress:
  // 1000 / recordCount, remainder dropped; 0 without a count.
  uint32_t ProgressStep() const;

 private:
  friend void FreeFileTree(FileTree& tree);
  std::unique_ptr<FileNode> root_;
};

// Reads the decompressed file-structure table at `path` into a tree. Always
// returns a tree; when the file cannot be opened it is a bare root. Reports
// the phase's progress through `progress`: 0 at the start, then one
// ProgressStep() after every read of a record, the final read that finds the
// end of the table included.
FileTree ReadFileTree(const std::string& path, const ProgressCallback& progress = {});

// Frees every node below the root; the tree is a bare root afterwards.
void FreeFileTree(FileTree& tree);

// The folders from the top level down to `node` itself, top first; empty for
// the root.
std::vector<const FileNode*> NodeChain(const FileNode* node);

// The node's path below the root: each level's name followed by the path
// separator ("A\B\" for B in A on Windows); empty for the root. Staged and
// installed paths are a folder followed by this.
std::string NodeRelativePath(const FileNode* node);
