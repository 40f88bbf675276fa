#include "package/bare_name.h"

#include <utility>
#include <vector>

#include "package/file_table.h"
#include "platform/ascii_case.h"

bool IsBareName(const std::string& name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

bool IsCarriableName(const std::string& name) {
  return IsBareName(name) && name.size() < kFileRecordNameSize &&
         name.find('\0') == std::string::npos;
}

std::string EntryKey(const std::string& name) {
  std::string key = name;
  while (!key.empty() && (key.back() == '.' || key.back() == ' '))
    key.pop_back();
  for (char& c : key)
    c = platform::FoldAscii(c);
  return key;
}

const FileNode* FindUnsafeName(const FileNode* first) {
  if (first == nullptr)
    return nullptr;
  for (const FileNode* up = first->parent; up != nullptr && up->parent != nullptr;
       up = up->parent) {
    if (!IsBareName(up->name))
      return up;
  }

  // Table order without recursion: a damaged table can nest deeper than the
  // thread's stack would allow. Each pending item is a node and its position
  // in its chain.
  std::vector<std::pair<const FileNode*, size_t>> pending{{first, 0}};
  while (!pending.empty()) {
    auto [node, position] = pending.back();
    pending.pop_back();
    bool folderRecord =
        (position == 0 && node->name == ".") || (position == 1 && node->name == "..");
    if (folderRecord ? node->firstChild != nullptr : !IsBareName(node->name))
      return node;
    if (node->nextSibling != nullptr)
      pending.emplace_back(node->nextSibling, position + 1);
    if (node->firstChild != nullptr)
      pending.emplace_back(node->firstChild, 0);
  }
  return nullptr;
}
