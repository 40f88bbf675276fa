#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "platform/os_error.h"
#include "status/progress.h"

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
  // What reading found besides the records, for the proof of the table:
  // whether the 8-byte header was there whole, and its format tag.
  bool headerWhole = false;
  uint32_t formatTag = 0;
  // Records linked into the tree.
  uint64_t recordsRead = 0;
  // The table went on after the last linked record: bytes of a record cut
  // short, or a whole record for which the ids leave no place (the climb had
  // reached the root). The first such record is kept here.
  uint64_t strayBytes = 0;
  std::optional<FileRecord> unplaced;
  // The table went on past kMostTableRecords records, where reading stopped.
  bool overLong = false;
  // What one record is worth in thousandths of a phase: 1000 / recordCount,
  // remainder dropped; 0 without a count. The status
  // block keeps it; the phases' progress is worked out from the steps taken
  // instead (see StepProgress), as this is 0 for more than 1,000 records.
  uint32_t ProgressStep() const;

 private:
  friend void FreeFileTree(FileTree& tree);
  std::unique_ptr<FileNode> root_;
};

// Links the records of a table into a tree, one by one in table order. Only
// the presence of the ids counts: -1 is none, every other value (-2 and 0
// included) is present. A record with a first child id takes the next record
// as its first child; otherwise the next record becomes the next sibling of
// the nearest node, climbing up from it, whose next sibling id is present and
// still unlinked. The root's ids are 0, so the climb ends at the root at the
// latest, and after that no record has a place.
class FileTreeBuilder {
 public:
  explicit FileTreeBuilder(FileTree* tree);
  // Links one record and adds its size to the tree's total. False, and
  // nothing linked, when the record has no place.
  bool Add(const FileRecord& record);

 private:
  FileTree* tree_;
  FileNode* parent_;
  FileNode* previous_ = nullptr;
};

// Reads a decompressed file-structure table, handed over in pieces of any
// size as it is decompressed, into a tree, noting in the tree what lies
// beside the records (see FileTree). Reports the phase's progress through
// `progress`: a step after every record, and one more at the end of the
// table unless reading stopped before it, out of the announced count and
// that last one (see StepProgress).
class FileTableReader {
 public:
  // `mostRecords` is the most records a table may hold; tests take fewer.
  FileTableReader(FileTree* tree, ProgressCallback progress,
                  uint64_t mostRecords = kMostTableRecords);
  // Takes the next piece. False once reading has stopped: a record had no
  // place in the tree, or the table holds more records than any package
  // does; what follows would change nothing, so it need not be decompressed.
  bool Take(const unsigned char* data, size_t size);
  // The end of the table: a header or record left unfinished counts as stray
  // bytes.
  void Finish();

 private:
  bool TakeWhole(const unsigned char* bytes);

  FileTree* tree_;
  ProgressCallback progress_;
  uint64_t mostRecords_;
  FileTreeBuilder builder_;
  StepProgress steps_{0, ProgressCallback()};
  // The unfinished header or record.
  unsigned char pending_[kFileRecordSize] = {};
  size_t pendingSize_ = 0;
  bool headerRead_ = false;
  bool stopped_ = false;
};

// Reads a decompressed file-structure table held in memory into a tree,
// noting in the tree what lies beside the records (see FileTree).
FileTree BuildFileTree(const unsigned char* table, size_t size);

// Reads the decompressed file-structure table at `path` into a tree. Always
// returns a tree; when the file cannot be opened it is a bare root. A file
// that cannot be opened or read to its end is the system's failure, not the
// table's, and is told in `error` (if given). Reports the phase's progress
// through `progress`: 0 at the start, then a step after every read of a
// record, the final read that finds the end of the table included.
FileTree ReadFileTree(const std::string& path, const ProgressCallback& progress = {},
                      platform::OsError* error = nullptr);

// Frees every node below the root; the tree is a bare root afterwards.
void FreeFileTree(FileTree& tree);

// The folders from the top level down to `node` itself, top first; empty for
// the root.
std::vector<const FileNode*> NodeChain(const FileNode* node);

// The node's path below the root, relative to it: the names from the top
// level down joined by the path separator ("A\B" for B in A on Windows);
// empty for the root. A staged path is this joined to the staging folder's
// tree.
std::string NodeRelativePath(const FileNode* node);
