/*
 * Builds a tree of nodes from a file table that may arrive in pieces of any size, and frees it
 * again. FileTableReader cuts the bytes into a header and records and hands the decoded records to
 * FileTreeBuilder, which links them to nodes already placed. Their order in the table decides the
 * place; the link ids only tell whether a child or sibling is to follow. Calls to Take fill the
 * tree, and Finish then closes the count.
 */
#include "package/file_tree.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "package/file_table.h"
#include "platform/byte_order.h"
#include "platform/file_stream.h"
#include "platform/path.h"

namespace {

std::unique_ptr<FileNode> MakeRoot() {
  auto root = std::make_unique<FileNode>();
  root->name = "root";
  return root;
}

FileNode* MakeNode(const FileRecord& record) {
  auto* node = new FileNode;
  node->name = record.name;
  node->isDirectory = record.isDirectory;
  node->lastWriteTime = record.lastWriteTime;
  node->creationTime = record.creationTime;
  node->size = record.size;
  node->id = record.id;
  node->nextSiblingId = record.nextSiblingId;
  node->firstChildId = record.firstChildId;
  node->parentId = record.parentId;
  return node;
}

// Frees `node`, the nodes after it in its chain and all their subtrees.
// Contents go before the folder that holds them. The walk keeps its own
// stack, so that a damaged table with a very deep chain cannot exhaust the
// thread's stack.
void FreeChain(FileNode* node) {
  std::vector<FileNode*> pending;
  if (node != nullptr)
    pending.push_back(node);
  while (!pending.empty()) {
    FileNode* current = pending.back();
    if (current->firstChild != nullptr) {
      pending.push_back(current->firstChild);
      // The cleared link marks the contents as handed over, so the folder itself is deleted when
      // the walk comes back to it.
      current->firstChild = nullptr;
      continue;
    }
    pending.pop_back();
    if (current->nextSibling != nullptr)
      pending.push_back(current->nextSibling);
    delete current;
  }
}

}  // namespace

FileTree::FileTree() : root_(MakeRoot()) {}

FileTree::~FileTree() {
  if (root_ != nullptr)
    FreeChain(root_->firstChild);
}

FileTree::FileTree(FileTree&& other) noexcept
    : totalBytes(other.totalBytes),
      recordCount(other.recordCount),
      headerWhole(other.headerWhole),
      formatTag(other.formatTag),
      recordsRead(other.recordsRead),
      strayBytes(other.strayBytes),
      unplaced(std::move(other.unplaced)),
      root_(std::move(other.root_)) {}

FileTree& FileTree::operator=(FileTree&& other) noexcept {
  if (this != &other) {
    // The nodes below the old root are raw pointers and must go before the root is replaced.
    // Without the check above, a self-assignment would free the nodes it is to keep.
    if (root_ != nullptr)
      FreeChain(root_->firstChild);
    root_ = std::move(other.root_);
    totalBytes = other.totalBytes;
    recordCount = other.recordCount;
    headerWhole = other.headerWhole;
    formatTag = other.formatTag;
    recordsRead = other.recordsRead;
    strayBytes = other.strayBytes;
    unplaced = std::move(other.unplaced);
  }
  return *this;
}

uint32_t FileTree::ProgressStep() const {
  // A table that announces no records would divide by zero; its records are
  // then worth nothing on the progress bar.
  return recordCount.value_or(0) != 0 ? 1000 / *recordCount : 0;
}

FileTreeBuilder::FileTreeBuilder(FileTree* tree) : tree_(tree), parent_(tree->Root()) {}

// The result is about this record, not the next: the record that ends the climb still gives true,
// and the one after it gives false before a node is made or a counter changed.
bool FileTreeBuilder::Add(const FileRecord& record) {
  if (parent_ == nullptr)
    return false;
  FileNode* node = MakeNode(record);
  tree_->totalBytes += node->size;
  tree_->recordsRead++;
  node->parent = parent_;
  if (previous_ == nullptr) {
    parent_->firstChild = node;
  } else {
    previous_->nextSibling = node;
  }

  // Where does the next record go?
  FileNode* current = node;
  FileNode* up = parent_;
  for (;;) {
    // A child is due before a sibling, as in the table's pre-order, and a link already set means
    // that those contents have begun. If folder b, without a next sibling, ends with file c, the
    // climb goes from c to b, finds b's child set, and moves on to the root.
    if (current->firstChildId != kNoLink && current->firstChild == nullptr) {
      parent_ = current;
      previous_ = nullptr;
      return true;
    }
    if (current->nextSiblingId != kNoLink && current->nextSibling == nullptr) {
      previous_ = current;
      parent_ = up;
      return true;
    }
    current = up;
    if (current == nullptr) {
      parent_ = nullptr;
      return true;
    }
    up = current->parent;
  }
}

FileTableReader::FileTableReader(FileTree* tree, ProgressCallback progress, uint64_t mostRecords)
    : tree_(tree), progress_(std::move(progress)), mostRecords_(mostRecords), builder_(tree) {}

bool FileTableReader::Take(const unsigned char* data, size_t size) {
  while (size > 0 && !stopped_) {
    const size_t whole = headerRead_ ? kFileRecordSize : kFileTableHeaderSize;
    if (pendingSize_ == 0 && size >= whole) {
      // Straight from the piece, without a copy.
      stopped_ = !TakeWhole(data);
    } else {
      // A piece may end inside a record. If the first piece has 100 bytes, 8 make the header and
      // 92 wait here; the next piece then gives 220 to complete the 312.
      const size_t step = std::min(size, whole - pendingSize_);
      std::memcpy(pending_ + pendingSize_, data, step);
      pendingSize_ += step;
      data += step;
      size -= step;
      if (pendingSize_ == whole) {
        pendingSize_ = 0;
        stopped_ = !TakeWhole(pending_);
      }
      continue;
    }
    data += whole;
    size -= whole;
  }
  return !stopped_;
}

bool FileTableReader::TakeWhole(const unsigned char* bytes) {
  if (!headerRead_) {
    headerRead_ = true;
    tree_->headerWhole = true;
    tree_->formatTag = platform::LoadU32(bytes);
    tree_->recordCount = platform::LoadU32(bytes + 4);
    // One step per announced record and one for the end of the table.
    const uint64_t announced = *tree_->recordCount;
    // The sum is made in 64 bits, so that an announced count of 4294967295 does not wrap to 0.
    steps_ = StepProgress(announced == 0 ? 0 : announced + 1, progress_);
    return true;
  }
  steps_.Step();
  // The limit applies to the records read, whatever the header announces: with a limit of 2, the
  // third record is refused.
  if (tree_->recordsRead >= mostRecords_) {
    tree_->overLong = true;
    return false;
  }
  FileRecord record = DecodeFileRecord(bytes);
  record.name = TableNameText(tree_->formatTag, record.name);
  // Once the climb has reached the root there is nowhere to link a record,
  // so a table with more records than its ids account for ends here.
  if (!builder_.Add(record)) {
    tree_->unplaced = std::move(record);
    return false;
  }
  return true;
}

void FileTableReader::Finish() {
  if (stopped_)
    return;
  // A table that ends inside its header counts as one without records: after 5 bytes, recordCount
  // is 0 and strayBytes grows by 5.
  if (!headerRead_) {
    tree_->headerWhole = false;
    tree_->recordCount = 0;
    steps_ = StepProgress(0, progress_);
  }
  steps_.Step();
  tree_->strayBytes += pendingSize_;
  pendingSize_ = 0;
  stopped_ = true;
}

FileTree BuildFileTree(const unsigned char* table, size_t size) {
  FileTree tree;
  FileTableReader reader(&tree, ProgressCallback());
  reader.Take(table, size);
  reader.Finish();
  return tree;
}

FileTree ReadFileTree(const std::string& path, const ProgressCallback& progress,
                      platform::OsError* error) {
  FileTree tree;
  if (progress)
    progress(0);

  platform::FileStream table;
  if (!table.Open(path, "rb")) {
    platform::StoreError(error, platform::MakeOsError("open", path));
    return tree;
  }
  FileTableReader reader(&tree, progress);
  std::vector<unsigned char> piece(64 * 1024);
  for (;;) {
    const size_t got = table.Read(piece.data(), piece.size());
    if (got == 0 || !reader.Take(piece.data(), got))
      break;
  }
  // This runs after a read error too, so the caller gets the records read so far together with the
  // error.
  reader.Finish();
  if (table.Failed())
    platform::StoreError(error, platform::MakeOsError("read", path, table.Error()));
  table.Close();
  return tree;
}

// Only the nodes below the root go, and pointers to them dangle from here on; the counters keep
// their values. A tree that was moved from has no root and gets a new one.
void FreeFileTree(FileTree& tree) {
  if (tree.root_ == nullptr) {
    tree.root_ = MakeRoot();
    return;
  }
  FreeChain(tree.root_->firstChild);
  tree.root_->firstChild = nullptr;
}

std::vector<const FileNode*> NodeChain(const FileNode* node) {
  std::vector<const FileNode*> chain;
  // The root is known by its missing parent and is left out, so its name never enters a path. Null
  // and the root both give an empty chain.
  for (; node != nullptr && node->parent != nullptr; node = node->parent)
    chain.push_back(node);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::string NodeRelativePath(const FileNode* node) {
  std::string path;
  for (const FileNode* level : NodeChain(node))
    path = platform::Join(std::move(path), level->name);
  return path;
}
