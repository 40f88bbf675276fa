#include "package/file_tree.h"

#include <vector>

#include "package/byte_order.h"
#include "package/file_table.h"
#include "platform/file_stream.h"
#include "status/update_status.h"

namespace {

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

}  // namespace

FileNode* ReadFileTree(const std::string& path) {
  UpdateStatus& status = Status();
  status.totalBytes = 0;
  status.phaseProgress.store(0, std::memory_order_relaxed);
  auto* root = new FileNode;
  root->name = "root";

  platform::FileStream table;
  if (!table.Open(path, "rb"))
    return root;
  table.SetBufferSize(64 * 1024);

  unsigned char header[kFileTableHeaderSize];
  if (table.Read(header, sizeof header) == sizeof header) {
    status.recordCount = LoadU32(header + 4);
  } else {
    status.recordCount = 0;
  }
  // A table that announces no records would divide by zero; its records are
  // then worth nothing on the progress bar.
  status.progressStep = status.recordCount != 0 ? 1000 / status.recordCount : 0;

  FileNode* parent = root;
  FileNode* previous = nullptr;
  unsigned char bytes[kFileRecordSize];
  for (;;) {
    bool whole = table.Read(bytes, sizeof bytes) == sizeof bytes;
    status.AddProgress(status.progressStep);
    // Once the climb has reached the root there is nowhere to link a record,
    // so a table with more records than its ids account for ends here.
    if (!whole || parent == nullptr)
      break;

    FileNode* node = MakeNode(DecodeFileRecord(bytes));
    status.totalBytes += node->size;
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
  return root;
}

void FreeFileTree(FileNode* node) {
  // Contents go before the folder that holds them. The walk keeps its own
  // stack, so that a damaged table with a very deep chain cannot exhaust the
  // thread's stack.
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
