#include "discovery/dir_tree.h"

#include <stdexcept>

#include "platform/path.h"

DirTree::DirTree() {
  nodes_.emplace_back();
}

NodeIndex DirTree::AddChild(NodeIndex parent, std::string_view name) {
  if (nodes_.size() >= kNoNode || names_.size() + name.size() > UINT32_MAX) {
    throw std::length_error("folder tree too large");
  }
  NodeIndex index = static_cast<NodeIndex>(nodes_.size());
  DirNode& previous = nodes_.back();
  if (nodes_[parent].firstChild == kNoNode || previous.parent != parent) {
    nodes_[parent].firstChild = index;
  } else {
    previous.lastSibling = 0;
  }
  DirNode node;
  node.parent = parent;
  node.nameOffset = static_cast<uint32_t>(names_.size());
  node.nameLength = static_cast<uint16_t>(name.size());
  names_.append(name.data(), name.size());
  nodes_.push_back(node);
  return index;
}

void DirTree::Truncate(NodeIndex node) {
  if (node == kRoot || node >= nodes_.size())
    return;
  names_.resize(nodes_[node].nameOffset);
  nodes_.resize(node);
}

std::string GetRelativePath(const DirTree& tree, NodeIndex node) {
  if (tree[node].parent == kNoNode)
    return std::string();
  std::string path = GetRelativePath(tree, tree[node].parent);
  path += tree.Name(node);
  path += platform::kPathSeparator;
  return path;
}

void FreeDirTree(DirTree& tree, NodeIndex node) {
  if (node != kNoNode)
    tree.Truncate(node);
}
