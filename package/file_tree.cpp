#include "package/file_tree.h"

#include <algorithm>
#include <cstring>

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

namespace {

// Reads the header and the records from `read` (which fills a buffer and
// gives the bytes it delivered) into `tree`, taking one step of `steps`
// after every read of a record, the final one included.
template <typename ReadBytes>
void ReadTable(FileTree* tree, const ReadBytes& read, const ProgressCallback& progress) {
  unsigned char header[kFileTableHeaderSize];
  size_t got = read(header, sizeof header);
  tree->headerWhole = got == sizeof header;
  tree->recordCount = tree->headerWhole ? platform::LoadU32(header + 4) : 0;
  if (tree->headerWhole) {
    tree->formatTag = platform::LoadU32(header);
  } else {
    tree->strayBytes = got;
  }
  StepProgress steps(tree->ProgressStep(), progress);

  FileTreeBuilder builder(tree);
  unsigned char bytes[kFileRecordSize];
  for (;;) {
    got = tree->headerWhole ? read(bytes, sizeof bytes) : 0;
    steps.Step();
    if (got != sizeof bytes) {
      tree->strayBytes += got;
      break;
    }
    FileRecord record = DecodeFileRecord(bytes);
    // Once the climb has reached the root there is nowhere to link a record,
    // so a table with more records than its ids account for ends here.
    if (!builder.Add(record)) {
      tree->unplaced = std::move(record);
      break;
    }
  }
}

}  // namespace

FileTree BuildFileTree(const unsigned char* table, size_t size) {
  FileTree tree;
  tree.recordCount = 0;
  size_t at = 0;
  ReadTable(
      &tree,
      [&](unsigned char* buffer, size_t want) {
        size_t got = std::min(want, size - at);
        std::memcpy(buffer, table + at, got);
        at += got;
        return got;
      },
      ProgressCallback());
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
  table.SetBufferSize(64 * 1024);
  ReadTable(
      &tree, [&](unsigned char* buffer, size_t want) { return table.Read(buffer, want); },
      progress);
  if (table.Failed())
    platform::StoreError(error, platform::MakeOsError("read", path, table.Error()));
  table.Close();
  return tree;
}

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
  for (; node != nullptr && node->parent != nullptr; node = node->parent)
    chain.push_back(node);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::string NodeRelativePath(const FileNode* node) {
  std::string path;
  for (const FileNode* level : NodeChain(node)) {
    path += level->name;
    path += platform::kPathSeparator;
  }
  return path;
}
