/*
 * Exercises the folder tree through its public calls: nodes are added below a parent, then read
 * back through child, sibling and parent links, by name and by relative path. Both tree tests end
 * by freeing the root's children and clearing the root's link, then check what is left. The last
 * test stands apart and checks which folder names count as excluded.
 */
#include "discovery/dir_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/folder_names.h"
#include "platform/path.h"

namespace {

// Joins with the platform's own separator, so that the expected paths hold on each system. An
// empty list gives an empty path.
std::string Path(std::initializer_list<const char*> names) {
  std::string path;
  for (const char* name : names)
    path += (path.empty() ? "" : platform::kPathSeparatorText) + std::string(name);
  return path;
}

TEST(DirTree, LinksChildrenAndBuildsRelativePaths) {
  DirTree tree;
  EXPECT_EQ(GetRelativePath(tree, DirTree::kRoot), "");
  NodeIndex apps = tree.AddChild(DirTree::kRoot, "apps");
  NodeIndex tools = tree.AddChild(DirTree::kRoot, "Tools");
  NodeIndex site = tree.AddChild(apps, "site1");
  NodeIndex other = tree.AddChild(apps, "site2");

  EXPECT_EQ(tree[DirTree::kRoot].firstChild, apps);
  EXPECT_EQ(tree.NextSibling(apps), tools);
  EXPECT_EQ(tree.NextSibling(tools), kNoNode);
  EXPECT_EQ(tree[apps].firstChild, site);
  EXPECT_EQ(tree.NextSibling(site), other);
  EXPECT_EQ(tree.NextSibling(other), kNoNode);
  EXPECT_EQ(tree[tools].firstChild, kNoNode);
  EXPECT_EQ(GetRelativePath(tree, other), Path({"apps", "site2"}));
  EXPECT_EQ(GetRelativePath(tree, tools), Path({"Tools"}));

  // Freeing the root's children leaves the bare root, ready for the next
  // drive.
  FreeDirTree(tree, tree[DirTree::kRoot].firstChild);
  // The caller clears this link itself, since the index it held belongs to a freed node.
  tree[DirTree::kRoot].firstChild = kNoNode;
  EXPECT_EQ(tree.NodeCount(), 1u);
  NodeIndex again = tree.AddChild(DirTree::kRoot, "x");
  EXPECT_EQ(tree.Name(again), "x");
  EXPECT_EQ(tree.NextSibling(again), kNoNode);
  EXPECT_EQ(GetRelativePath(tree, again), Path({"x"}));
}

// Enough nodes and name bytes to fill several storage blocks, with names of
// lengths that do not divide a block, so that some would straddle two.
TEST(DirTree, KeepsNamesAndLinksAcrossStorageBlocks) {
  DirTree tree;
  const int kFolders = 3;
  const int kPerFolder = 4000;
  // Lengths run from 4 to 253 characters. The pattern repeats after 3250 indexes, so index 3250
  // has the same name as index 0, and equal names in one folder must stay separate nodes.
  auto nameOf = [](int folder, int index) {
    return "f" + std::to_string(folder) + "-" + std::string(index % 250 + 1, 'a' + index % 26);
  };
  std::vector<NodeIndex> folders;
  for (int folder = 0; folder < kFolders; ++folder) {
    folders.push_back(tree.AddChild(DirTree::kRoot, "folder" + std::to_string(folder)));
  }
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int index = 0; index < kPerFolder; ++index)
      tree.AddChild(folders[folder], nameOf(folder, index));
  }
  ASSERT_EQ(tree.NodeCount(), 1u + kFolders + kFolders * kPerFolder);
  size_t reservedFull = tree.BytesReserved();

  for (int folder = 0; folder < kFolders; ++folder) {
    int index = 0;
    for (NodeIndex child = tree[folders[folder]].firstChild; child != kNoNode;
         child = tree.NextSibling(child), ++index) {
      ASSERT_EQ(tree.Name(child), nameOf(folder, index));
      ASSERT_EQ(tree[child].parent, folders[folder]);
    }
    EXPECT_EQ(index, kPerFolder);
  }
  // Indexes follow the order of adding, so the highest is the last child of folder2: "f2-" and 250
  // times the letter v.
  NodeIndex last = static_cast<NodeIndex>(tree.NodeCount() - 1);
  EXPECT_EQ(GetRelativePath(tree, last), Path({"folder2", nameOf(2, kPerFolder - 1).c_str()}));

  FreeDirTree(tree, tree[DirTree::kRoot].firstChild);
  tree[DirTree::kRoot].firstChild = kNoNode;
  EXPECT_EQ(tree.NodeCount(), 1u);
  // Less than a tenth of the full size may stay reserved.
  EXPECT_LT(tree.BytesReserved() * 10, reservedFull);
  EXPECT_EQ(tree.Name(DirTree::kRoot), "");
}

TEST(ExcludedFolderNames, MatchWholeNamesInAnyCase) {
  for (std::string_view name : ExcludedFolderNames()) {
    std::string upper(name);
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(IsExcludedFolderName(upper)) << upper;
  }
  // Near misses: something added before or after a name, a trailing space, nothing at all.
  for (const char* name : {"windows2", "java tools", "xwinnt", "msn ", "", "microsoft"}) {
    EXPECT_FALSE(IsExcludedFolderName(name)) << name;
  }
}

}  // namespace
