#include "package/bare_name.h"

#include <utility>
#include <vector>

#include "package/file_table.h"
#include "platform/ascii_case.h"

namespace {

// Windows opens a device, not a file, for these names in any folder, with
// any extension and in any letter case ("nul", "Com1.txt", "AUX .log"):
// staged content would go to the device and the installed file would never
// appear. The Linux updater refuses them too, so that one package means the
// same on both systems.
bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ')
    stem.pop_back();
  for (char& c : stem)
    c = platform::FoldAscii(c);
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" ||
      stem == "conout$") {
    return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

bool IsBareName(const std::string& name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  return name.find_first_of("\\/:") == std::string::npos && !IsDeviceName(name);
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
