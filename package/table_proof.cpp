#include "package/table_proof.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "package/bare_name.h"
#include "package/file_table.h"
#include "package/staging_layout.h"

namespace {

constexpr const char kTablePlace[] = "file-structure table";
// A package folder of this name adds no level in the installation: its
// contents land in the folder that holds it.
constexpr const char kRootFolderName[] = "root";

bool Fail(platform::OsError* fault, const std::string& place, const std::string& detail) {
  platform::StoreError(fault, platform::MakeFaultAt(place, detail));
  return false;
}

std::string Label(uint64_t index, const std::string& path) {
  return "table record " + std::to_string(index) + " ('" + path + "')";
}

// "A/f": the names from the top level down to `node`.
std::string TablePath(const FileNode* node) {
  std::string path;
  for (const FileNode* level : NodeChain(node)) {
    if (!path.empty())
      path += '/';
    path += level->name;
  }
  return path;
}

std::string Label(uint64_t index, const FileNode* node) {
  return Label(index, TablePath(node));
}

// One folder's contents (or the top level) while the walk is inside it.
struct Level {
  const FileNode* next = nullptr;  // the next node of the chain to visit
  const FileNode* previous = nullptr;
  uint64_t previousIndex = 0;
  int64_t parentId = kTopLevelParent;
  size_t position = 0;  // of `next` in the chain
  size_t depth = 0;     // folders above the entries
  // The entries land at the installation's top level: the table's top level,
  // or a chain of folders named "root" below it.
  bool installTopLevel = true;
  std::unordered_set<std::string> keys;
};

class TableProver {
 public:
  TableProver(size_t deepestFolder, platform::OsError* fault)
      : deepestFolder_(deepestFolder), fault_(fault) {}

  bool Prove(const FileTree& tree) {
    if (!tree.headerWhole)
      return Fail(fault_, kTablePlace, "shorter than its 8-byte header");
    if (!IsKnownFileTableFormat(tree.formatTag)) {
      return Fail(fault_, kTablePlace,
                  "format tag " + std::to_string(tree.formatTag) + ", expected " +
                      std::to_string(kUtf8FileTableFormatTag) + " or " +
                      std::to_string(kAnsiFileTableFormatTag));
    }
    utf8Names_ = tree.formatTag == kUtf8FileTableFormatTag;
    if (tree.overLong) {
      return Fail(fault_, kTablePlace,
                  "holds more than " + std::to_string(kMostTableRecords) +
                      " records, more than any package may hold");
    }
    if (tree.strayBytes != 0) {
      return Fail(fault_, kTablePlace,
                  "ends inside a record (" + std::to_string(tree.strayBytes) +
                      " bytes after the last whole one)");
    }
    if (tree.First() == nullptr)
      return Fail(fault_, kTablePlace, "the table ends where a '.' record belongs");

    Level top;
    top.next = tree.First();
    levels_.push_back(std::move(top));
    while (!levels_.empty()) {
      if (levels_.back().next == nullptr) {
        if (!EndLevel(levels_.back()))
          return false;
        levels_.pop_back();
        continue;
      }
      if (!Visit())
        return false;
    }
    // Faults among the linked records come first, as they come first in the
    // table; only then what follows them.
    if (tree.unplaced.has_value()) {
      return Fail(fault_, Label(tree.recordsRead, tree.unplaced->name),
                  "follows the last top-level entry");
    }
    const uint32_t announced = tree.recordCount.value_or(0);
    if (announced != tree.recordsRead) {
      return Fail(fault_, kTablePlace,
                  "the header counts " + std::to_string(announced) + " records, the table holds " +
                      std::to_string(tree.recordsRead));
    }
    return true;
  }

 private:
  bool EndLevel(const Level& level) {
    if (level.position < 2)
      return Fail(fault_, kTablePlace, "the table ends where a '..' record belongs");
    if (level.previous->nextSiblingId != kNoLink) {
      return Fail(fault_, Label(level.previousIndex, level.previous),
                  "next sibling id " + std::to_string(level.previous->nextSiblingId) +
                      ", but the table ends before that entry");
    }
    return true;
  }

  // Checks the next node of the innermost level, at the next index, and
  // enters its contents if it is a folder.
  bool Visit() {
    Level& level = levels_.back();
    const FileNode* node = level.next;
    const uint64_t index = index_++;
    if (level.position > 0 && level.previous->nextSiblingId != static_cast<int64_t>(index)) {
      return Fail(fault_, Label(level.previousIndex, level.previous),
                  "next sibling id " + std::to_string(level.previous->nextSiblingId) +
                      " does not name the record after the entry (" + std::to_string(index) + ")");
    }
    if (node->id != static_cast<int64_t>(index)) {
      return Fail(
          fault_, Label(index, node),
          "id " + std::to_string(node->id) + ", expected its index " + std::to_string(index));
    }
    if (node->parentId != level.parentId) {
      return Fail(fault_, Label(index, node),
                  "parent id " + std::to_string(node->parentId) + ", expected " +
                      std::to_string(level.parentId));
    }
    const size_t position = level.position;
    level.previous = node;
    level.previousIndex = index;
    level.position++;
    level.next = node->nextSibling;
    if (position < 2)
      return ProveDots(node, index, position == 0 ? "." : "..");
    if (!ProveEntry(level, node, index))
      return false;
    if (node->isDirectory == 0)
      return true;

    // Every folder's contents begin with its own "." record.
    if (node->firstChild == nullptr)
      return Fail(fault_, Label(index, node), "the table ends where its '.' record belongs");
    if (level.depth + 1 > deepestFolder_) {
      return Fail(fault_, Label(index, node),
                  "folders nest deeper than the " + std::to_string(deepestFolder_) +
                      " levels that paths can reach");
    }
    Level inside;
    inside.next = node->firstChild;
    inside.parentId = node->id;
    inside.depth = level.depth + 1;
    inside.installTopLevel = level.installTopLevel && node->name == kRootFolderName;
    levels_.push_back(std::move(inside));
    return true;
  }

  bool ProveDots(const FileNode* node, uint64_t index, const std::string& name) {
    if (node->name != name)
      return Fail(fault_, Label(index, node), "expected '" + name + "', which starts every folder");
    if (node->isDirectory != 1 || node->size != 0 || node->firstChildId != kNoLink)
      return Fail(fault_, Label(index, node),
                  "a '" + name + "' record must be an empty folder entry");
    return true;
  }

  bool ProveEntry(Level& level, const FileNode* node, uint64_t index) {
    // A table of the current format holds only names that mean the same
    // file on every system; the older format's names are held to the rule
    // they were always held to, so that such a package installs as before.
    if (utf8Names_) {
      if (std::optional<std::string> refusal = PackageNameRefusal(node->name))
        return Fail(fault_, Label(index, node), "the updater refuses this name: " + *refusal);
    } else if (!IsBareName(node->name)) {
      return Fail(fault_, Label(index, node), "the updater refuses this name");
    }
    if (!level.keys.insert(EntryKey(node->name)).second) {
      return Fail(fault_, Label(index, node),
                  "an earlier entry of its folder has the same name on Windows, where letter "
                  "case and trailing dots and spaces do not count");
    }
    if (level.installTopLevel && NamesStagingFolder(node->name)) {
      return Fail(fault_, Label(index, node),
                  "the updater stages its package in a folder of this name, so a package cannot "
                  "bring it into the installation");
    }
    if (node->isDirectory == 1) {
      if (node->size != 0)
        return Fail(fault_, Label(index, node), "a folder with a size");
      if (node->firstChildId != static_cast<int64_t>(index + 1))
        return Fail(fault_, Label(index, node), "first child id must name the next record");
    } else if (node->isDirectory == 0) {
      if (node->firstChildId != kNoLink)
        return Fail(fault_, Label(index, node), "a file with a first child id");
    } else {
      return Fail(fault_, Label(index, node),
                  "isDirectory is " + std::to_string(node->isDirectory));
    }
    return true;
  }

  const size_t deepestFolder_;
  platform::OsError* fault_;
  std::vector<Level> levels_;
  uint64_t index_ = 0;
  bool utf8Names_ = true;
};

}  // namespace

bool ProveFileTree(const FileTree& tree, size_t deepestFolder, platform::OsError* fault) {
  return TableProver(deepestFolder, fault).Prove(tree);
}
