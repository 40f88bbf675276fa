#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The folder tree of the drive being explored. A drive can hold millions of
// folders and the whole tree is kept until the drive is done, so the nodes
// are compact: they refer to each other by index, and the names are packed
// into shared character blocks. Nodes and names are stored in fixed-size
// blocks rather than in growing arrays, so the tree never holds much more
// than it uses and never copies itself to grow.

using NodeIndex = uint32_t;
inline constexpr NodeIndex kNoNode = 0xffffffffu;

// One folder. The subfolders of a folder are added in one go when it is
// listed, so they sit next to each other in the array: a node's next sibling
// is the node after it unless it is the last of its parent's children.
struct DirNode {
  uint32_t nameOffset = 0;
  NodeIndex firstChild = kNoNode;
  NodeIndex parent = kNoNode;
  uint16_t nameLength = 0;
  uint8_t hasSystem : 1;
  uint8_t hasChannels : 1;
  uint8_t hasData : 1;
  uint8_t lastSibling : 1;
  // One of the excluded folder names: listed, but never entered.
  uint8_t excluded : 1;
  // Holds a folder named like an update's staging folder.
  uint8_t hasStaging : 1;

  DirNode()
      : hasSystem(0), hasChannels(0), hasData(0), lastSibling(1), excluded(0), hasStaging(0) {}
  void ClearFlags() { hasSystem = hasChannels = hasData = hasStaging = 0; }
};
static_assert(sizeof(DirNode) == 16, "folder nodes are meant to stay at 16 bytes");

class DirTree {
 public:
  static constexpr NodeIndex kRoot = 0;

  // A tree of the root node alone: no name, no parent, no children.
  DirTree();

  DirNode& operator[](NodeIndex node) {
    return nodeBlocks_[node / kNodesPerBlock][node % kNodesPerBlock];
  }
  const DirNode& operator[](NodeIndex node) const {
    return nodeBlocks_[node / kNodesPerBlock][node % kNodesPerBlock];
  }

  std::string_view Name(NodeIndex node) const {
    const DirNode& entry = (*this)[node];
    if (entry.nameLength == 0)
      return std::string_view();
    return std::string_view(
        nameBlocks_[entry.nameOffset / kNameBlockBytes].get() + entry.nameOffset % kNameBlockBytes,
        entry.nameLength);
  }
  NodeIndex NextSibling(NodeIndex node) const {
    return (*this)[node].lastSibling ? kNoNode : node + 1;
  }

  // Appends a subfolder to `parent`'s children. A folder's children must be
  // added one after another with no other node in between; the first call
  // for a parent that has children already starts a new list, so a folder
  // is listed once.
  NodeIndex AddChild(NodeIndex parent, std::string_view name);

  // Drops `node` and every node added after it. Used by FreeDirTree.
  void Truncate(NodeIndex node);

  size_t NodeCount() const { return nodeCount_; }
  // Bytes the tree holds now, with the spare room of its blocks.
  size_t BytesReserved() const;

 private:
  // 64 KiB blocks of each kind. A name never straddles two name blocks.
  static constexpr size_t kNodesPerBlock = 4096;
  static constexpr size_t kNameBlockBytes = 65536;

  std::vector<std::unique_ptr<DirNode[]>> nodeBlocks_;
  std::vector<std::unique_ptr<char[]>> nameBlocks_;
  size_t nodeCount_ = 0;
  // Offset where the next name goes, counted over all name blocks.
  size_t nameEnd_ = 0;
};

// The node's path relative to the drive: empty for the root, otherwise the
// parent's relative path joined with the node's name ("apps/site1").
std::string GetRelativePath(const DirTree& tree, NodeIndex node);

// Frees `node`, the siblings after it and everything below them. The tree
// frees in one go what was added last, so this is called once the exploration
// of `node`'s parent is finished (the scanner calls it with the root's first
// child when a drive is done); the parent's firstChild is the caller's to
// clear.
void FreeDirTree(DirTree& tree, NodeIndex node);
