#include "package/bare_name.h"

#include <utility>
#include <vector>

#include "package/file_table.h"
#include "platform/ascii_case.h"
#include "platform/name_case.h"
#include "platform/utf8.h"

namespace {

// Windows opens a device, not a file, for these names in any folder, with
// any extension and in any letter case ("nul", "Com1.txt", "AUX .log"):
// staged content would go to the device and the installed file would never
// appear. The Linux updater refuses them too, so that one package means the
// same on both systems.
// The device's name in upper case, or "" for a name that is no device's.
std::string DeviceOf(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ')
    stem.pop_back();
  for (char& c : stem)
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return stem;
  }
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0))
    return "";
  // Windows takes the superscript digits one to three for ports as well.
  const std::string number = stem.substr(3);
  if ((number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
      number == "\xC2\xB2" || number == "\xC2\xB3") {
    return stem;
  }
  return "";
}

bool IsDeviceName(const std::string& name) {
  return !DeviceOf(name).empty();
}

std::string CodePointLabel(char32_t codePoint) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string label = "U+00";
  label += kDigits[(codePoint >> 4) & 0xF];
  label += kDigits[codePoint & 0xF];
  return label;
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

std::optional<std::string> PackageNameRefusal(const std::string& name) {
  if (name.empty())
    return std::string("the name is empty");
  if (name == "." || name == "..")
    return "'" + name + "' names a folder by its place, not an entry";
  if (name.size() >= kFileRecordNameSize) {
    return "the name is " + std::to_string(name.size()) +
           " bytes long; an update package holds names of at most " +
           std::to_string(kFileRecordNameSize - 1) + " bytes";
  }
  if (!platform::IsValidUtf8(name))
    return std::string("the name is not valid UTF-8");
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      return "the name holds the control character " + CodePointLabel(byte) +
             ", which Windows does not allow in a name";
    }
    if (std::string_view("<>:\"|?*\\/").find(c) != std::string_view::npos) {
      return std::string("the name holds the character '") + c +
             "', which Windows does not allow in a name";
    }
  }
  if (name.back() == '.' || name.back() == ' ') {
    return std::string("the name ends in a ") + (name.back() == '.' ? "dot" : "space") +
           ", which Windows drops from a name";
  }
  const std::string device = DeviceOf(name);
  if (!device.empty()) {
    return "Windows opens its device " + device +
           " under this name, whatever the extension, and never a file";
  }
  return std::nullopt;
}

std::optional<std::string> SettingsTextRefusal(const std::string& text) {
  if (!platform::IsValidUtf8(text))
    return std::string("the text is not valid UTF-8");
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20)
      return "the text holds the control character " + CodePointLabel(byte);
  }
  return std::nullopt;
}

std::string EntryKey(const std::string& name) {
  std::string key = name;
  while (!key.empty() && (key.back() == '.' || key.back() == ' '))
    key.pop_back();
  // Most names are ASCII, whose letters fold alike everywhere: they need not
  // go to the system, which the plan asks for every level of every path.
  bool ascii = true;
  for (char& c : key) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - ('a' - 'A'));
  }
  return ascii ? key : platform::UpperCaseName(key);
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
