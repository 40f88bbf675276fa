#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The folder tree of the drive being explored. A drive can hold millions of
// folders and the whole tree is kept until the drive is done, so the nodes
// are compact: they live in one array and refer to each other by index, and
// every name lives in one shared character buffer.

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

  DirNode() : hasSystem(0), hasChannels(0), hasData(0), lastSibling(1), excluded(0) {}
  void ClearFlags() { hasSystem = hasChannels = hasData = 0; }
};
static_assert(sizeof(DirNode) == 16, "folder nodes are meant to stay at 16 bytes");

class DirTree {
 public:
  static constexpr NodeIndex kRoot = 0;

  // A tree of the root node alone: no name, no parent, no children.
  DirTree();

  DirNode& operator[](NodeIndex node) { return nodes_[node]; }
  const DirNode& operator[](NodeIndex node) const { return nodes_[node]; }

  std::string_view Name(NodeIndex node) const {
    return std::string_view(names_.data() + nodes_[node].nameOffset, nodes_[node].nameLength);
  }
  NodeIndex NextSibling(NodeIndex node) const {
    return nodes_[node].lastSibling ? kNoNode : node + 1;
  }

  // Appends a subfolder to `parent`'s children. A folder's children must be
  // added one after another with no other node in between; the first call
  // for a parent that has children already starts a new list, so a folder
  // is listed once.
  NodeIndex AddChild(NodeIndex parent, std::string_view name);

  // Drops `node` and every node added after it. Used by FreeDirTree.
  void Truncate(NodeIndex node);

  size_t NodeCount() const { return nodes_.size(); }
  // Bytes the tree holds now, with the spare room of its arrays.
  size_t BytesReserved() const { return nodes_.capacity() * sizeof(DirNode) + names_.capacity(); }

 private:
  std::vector<DirNode> nodes_;
  std::string names_;
};

// The node's path relative to the drive: empty for the root, otherwise the
// parent's relative path, the node's name and a separator ("apps/site1/").
std::string GetRelativePath(const DirTree& tree, NodeIndex node);

// Frees `node`, the siblings after it and everything below them. The tree
// frees in one go what was added last, so this is called once the exploration
// of `node`'s parent is finished (the scanner calls it with the root's first
// child when a drive is done); the parent's firstChild is the caller's to
// clear.
void FreeDirTree(DirTree& tree, NodeIndex node);
