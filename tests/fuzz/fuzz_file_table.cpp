// The decompressed file-structure table: read into a tree, proven, walked
// and freed, as the worker does.
#include <cstddef>
#include <cstdint>

#include "package/bare_name.h"
#include "package/file_tree.h"
#include "package/table_proof.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FileTree tree = BuildFileTree(data, size);
  platform::OsError fault;
  const bool proven = ProveFileTree(tree, kDeepestFolder, &fault);
  // A proven tree holds only names that stay in their folder.
  if (proven && FindUnsafeName(tree.First()) != nullptr)
    __builtin_trap();
  for (FileNode* node = tree.First(); node != nullptr; node = node->nextSibling)
    NodeRelativePath(node);
  FreeFileTree(tree);
  return 0;
}
