/*
 * Grows the folder tree at its end and cuts it back from there, like a stack. AddChild gives each
 * node the next index and places its name after the previous one, so names lie in node order.
 * Truncate relies on that order to drop a node and all later ones by moving two counters back.
 */
#include "discovery/dir_tree.h"

#include <cstring>
#include <stdexcept>

#include "platform/path.h"

DirTree::DirTree() {
  nodeBlocks_.emplace_back(new DirNode[kNodesPerBlock]);
  nodeCount_ = 1;
}

NodeIndex DirTree::AddChild(NodeIndex parent, std::string_view name) {
  // A folder name is at most a few hundred bytes, far less than a block.
  if (name.size() > UINT16_MAX)
    throw std::length_error("folder name too long");
  size_t nameStart = nameEnd_;
  // A name that would cross a block's end starts the next block: with nameEnd_ at 65530, a 10-byte
  // name goes to 65536.
  if (nameStart % kNameBlockBytes + name.size() > kNameBlockBytes) {
    nameStart += kNameBlockBytes - nameStart % kNameBlockBytes;
  }
  if (nodeCount_ >= kNoNode || nameStart + name.size() > UINT32_MAX) {
    throw std::length_error("folder tree too large");
  }
  if (nameStart + name.size() > nameBlocks_.size() * kNameBlockBytes) {
    nameBlocks_.emplace_back(new char[kNameBlockBytes]);
  }
  if (nodeCount_ == nodeBlocks_.size() * kNodesPerBlock) {
    nodeBlocks_.emplace_back(new DirNode[kNodesPerBlock]);
  }

  NodeIndex index = static_cast<NodeIndex>(nodeCount_);
  DirNode& previous = (*this)[index - 1];
  // The new node joins the list only when the node just before it has the same parent, since
  // NextSibling merely steps to the next index.
  if ((*this)[parent].firstChild == kNoNode || previous.parent != parent) {
    (*this)[parent].firstChild = index;
  } else {
    previous.lastSibling = 0;
  }
  std::memcpy(nameBlocks_[nameStart / kNameBlockBytes].get() + nameStart % kNameBlockBytes,
              name.data(), name.size());
  DirNode& node = (*this)[index];
  // After Truncate, a slot in a kept block still holds old flags and links.
  node = DirNode();
  node.parent = parent;
  node.nameOffset = static_cast<uint32_t>(nameStart);
  node.nameLength = static_cast<uint16_t>(name.size());
  ++nodeCount_;
  nameEnd_ = nameStart + name.size();
  return index;
}

void DirTree::Truncate(NodeIndex node) {
  if (node == kRoot || node >= nodeCount_)
    return;
  nameEnd_ = (*this)[node].nameOffset;
  nodeCount_ = node;
  // Blocks no longer used are given back at once: the next drive may be small.
  nodeBlocks_.resize((nodeCount_ + kNodesPerBlock - 1) / kNodesPerBlock);
  // Rounded up: 65536 bytes of names keep one block, 65537 keep two.
  nameBlocks_.resize((nameEnd_ + kNameBlockBytes - 1) / kNameBlockBytes);
}

size_t DirTree::BytesReserved() const {
  return nodeBlocks_.size() * kNodesPerBlock * sizeof(DirNode) +
         nameBlocks_.size() * kNameBlockBytes +
         (nodeBlocks_.capacity() + nameBlocks_.capacity()) * sizeof(void*);
}

std::string GetRelativePath(const DirTree& tree, NodeIndex node) {
  if (tree[node].parent == kNoNode)
    return std::string();
  return platform::Join(GetRelativePath(tree, tree[node].parent), tree.Name(node));
}

void FreeDirTree(DirTree& tree, NodeIndex node) {
  if (node != kNoNode)
    tree.Truncate(node);
}
