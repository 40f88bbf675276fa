// The payload unpacked into a staging folder along a table's tree. The
// input is a 4-byte little-endian table length, the table, and the
// payload. Whatever the input, nothing may be written outside the folder
// the tree is staged in.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "package/file_tree.h"
#include "package/payload_extract.h"
#include "platform/byte_order.h"
#include "platform/directory_search.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "tests/fuzz/fuzz_files.h"
#include "update/delete_tree.h"

namespace {

// The names in `folder`, "." and ".." left out.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  platform::DirectorySearch search;
  if (!search.Start(folder + "/*"))
    return names;
  platform::DirEntry entry;
  while (search.Next(&entry)) {
    if (entry.name != "." && entry.name != "..")
      names.insert(entry.name);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4)
    return 0;
  const size_t tableSize = platform::LoadU32(data);
  if (tableSize > size - 4)
    return 0;
  FileTree tree = BuildFileTree(data + 4, tableSize);

  const std::string base = FuzzFolder();
  const std::string payloadPath = base + "/payload.bin";
  const std::string staging = base + "/staging";
  if (!WriteFuzzFile(payloadPath, data + 4 + tableSize, size - 4 - tableSize))
    return 0;
  {
    platform::FolderHandle folder;
    if (folder.Open(base))
      DeleteTreeIn(folder, "staging");
  }
  platform::CreateFolder(staging);
  platform::CreateFolder(staging + "/tree");
  platform::FileStream payload;
  if (!payload.Open(payloadPath, "rb"))
    return 0;
  const ExtractResult result = ExtractPayload(tree.First(), staging + "/tree/", payload);
  payload.Close();
  // A message for the user comes only with an extraction that failed.
  if (!result.messages.empty() && result.Succeeded())
    __builtin_trap();
  // Files are written below the tree's folder only.
  if (Names(staging) != std::set<std::string>{"tree"} ||
      Names(base) != std::set<std::string>{"payload.bin", "staging"}) {
    __builtin_trap();
  }
  return 0;
}
