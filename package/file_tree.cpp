#include "package/file_tree.h"

#include <algorithm>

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
    : totalBytes(other.totalBytes), recordCount(other.recordCount), root_(std::move(other.root_)) {}

FileTree& FileTree::operator=(FileTree&& other) noexcept {
  if (this != &other) {
    if (root_ != nullptr)
      FreeChain(root_->firstChild);
    root_ = std::move(other.root_);
    totalBytes = other.totalBytes;
    recordCount = other.recordCount;
  }
  return *this;
}

uint32_t FileTree::ProgressStep() const {
  // A table that announces no records would divide by zero; its records are
  // then worth nothing on the progress bar.
  return recordCount.value_or(0) != 0 ? 1000 / *recordCount : 0;
}

FileTree ReadFileTree(const std::string& path, const ProgressCallback& progress) {
  FileTree tree;
  if (progress)
    progress(0);

  platform::FileStream table;
  if (!table.Open(path, "rb"))
    return tree;
  table.SetBufferSize(64 * 1024);

  unsigned char header[kFileTableHeaderSize];
  tree.recordCount =
      table.Read(header, sizeof header) == sizeof header ? platform::LoadU32(header + 4) : 0;
  StepProgress steps(tree.ProgressStep(), progress);

  FileNode* parent = tree.Root();
  FileNode* previous = nullptr;
  unsigned char bytes[kFileRecordSize];
  for (;;) {
    bool whole = table.Read(bytes, sizeof bytes) == sizeof bytes;
    steps.Step();
    // Once the climb has reached the root there is nowhere to link a record,
    // so a table with more records than its ids account for ends here.
    if (!whole || parent == nullptr)
      break;

    FileNode* node = MakeNode(DecodeFileRecord(bytes));
    tree.totalBytes += node->size;
    node->parent = parent;
    if (previous == nullptr) {
      parent->firstChild = node;
    } else {
      previous->nextSibling = node;
    }

    // Where does the next record go? Only the presence of the ids counts:
    // -1 is none, every other value (-2 and 0 included) is present.
    FileNode* current = node;
    FileNode* up = parent;
    for (;;) {
      if (current->firstChildId != kNoLink && current->firstChild == nullptr) {
        parent = current;
        previous = nullptr;
        break;
      }
      if (current->nextSiblingId != kNoLink && current->nextSibling == nullptr) {
        previous = current;
        parent = up;
        break;
      }
      current = up;
      if (current == nullptr) {
        parent = nullptr;
        break;
      }
      up = current->parent;
    }
  }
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
