#include "discovery/scanner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "discovery/drive_walk.h"
#include "discovery/folder_names.h"
#include "discovery/validator.h"
#include "package/staging_layout.h"
#include "platform/ascii_case.h"
#include "platform/directory_search.h"
#include "platform/drives.h"
#include "platform/path.h"

namespace {

// Where names ignore case, folder names are kept in lower case, so that the
// recorded paths read the same whatever case the folders were created in.
// Where they distinguish it, a recorded path must be the real one, so names
// are kept as listed and case is folded only to compare them.
constexpr bool kLowerCaseNames = platform::kNamesIgnoreCase;

// Keeps what the walk finds, in the order it confirms them, and passes
// every report on to the caller's listener.
class CollectingListener : public ScanListener {
 public:
  explicit CollectingListener(ScanListener& next) : next_(next) {}

  void Listing(const std::string& pattern) override { next_.Listing(pattern); }
  void SubfolderListed() override { next_.SubfolderListed(); }
  void Found(const std::string& folder) override {
    found.push_back(folder);
    next_.Found(folder);
  }

  std::vector<std::string> found;

 private:
  ScanListener& next_;
};

// The folder at `relativePath` on the drive whose root the platform gives
// as `root` ("C:", or "" for Linux's "/").
std::string OnDrive(const std::string& root, const std::string& relativePath) {
  return platform::Join(platform::NormalFolder(root + platform::kPathSeparatorText), relativePath);
}

bool IsOtherMount(const DriveWalk& walk, const std::string& relativePath) {
  return !walk.otherMounts.empty() && std::find(walk.otherMounts.begin(), walk.otherMounts.end(),
                                                relativePath) != walk.otherMounts.end();
}

// Lists the folder of `node` and adds its subfolders to the tree; false when
// the folder cannot be listed. Kept apart from ExploreDirectory so that the
// listing, its pattern and its buffers are gone before the walk goes deeper.
bool ListSubfolders(DriveWalk& walk, NodeIndex node, const std::string& relativePath) {
  DirTree& tree = walk.tree;
  std::string pattern = platform::Join(OnDrive(walk.root, relativePath), "*");
  platform::DirectorySearch search;
  // Where the system bounds the pattern, the bound also ends a walk that a
  // folder link leads round in a circle.
  bool listing = platform::SystemPathLength(pattern) <= platform::kLongestSearchPattern &&
                 search.Start(pattern);
  walk.listener->Listing(pattern);
  if (!listing)
    return false;

  platform::DirEntry entry;
  while (search.Next(&entry)) {
    if (!entry.isDirectory)
      continue;
    walk.listener->SubfolderListed();
    // "." and ".." are counted like every listed folder but never entered, so
    // they need no node of their own.
    if (entry.name == "." || entry.name == "..")
      continue;
    if (kLowerCaseNames) {
      for (char& c : entry.name)
        c = platform::FoldAscii(c);
    }
    NodeIndex child = tree.AddChild(node, entry.name);
    tree[child].excluded = IsExcludedFolderName(entry.name) ? 1 : 0;
    DirNode& folder = tree[node];
    if (platform::EqualsIgnoringCase(entry.name, "channels"))
      folder.hasChannels = 1;
    if (platform::EqualsIgnoringCase(entry.name, "data"))
      folder.hasData = 1;
    if (platform::EqualsIgnoringCase(entry.name, "system"))
      folder.hasSystem = 1;
    if (NamesStagingFolder(entry.name))
      folder.hasStaging = 1;
  }
  return true;
}

}  // namespace

std::vector<std::string> MountPointsBelow(const std::string& driveRoot,
                                          const std::vector<std::string>& mountPoints) {
  const std::string drive = OnDrive(driveRoot, std::string());
  std::vector<std::string> below;
  for (const std::string& point : mountPoints) {
    std::optional<std::string> relative = platform::RelativeTo(drive, point);
    if (relative && !relative->empty())
      below.push_back(std::move(*relative));
  }
  return below;
}

void ExploreDirectory(DriveWalk& walk, NodeIndex node, std::string relativePath) {
  DirTree& tree = walk.tree;
  if (walk.stop != nullptr && walk.stop->load(std::memory_order_relaxed))
    return;
  if (!ListSubfolders(walk, node, relativePath))
    return;

  for (NodeIndex child = tree[node].firstChild; child != kNoNode; child = tree.NextSibling(child)) {
    if (tree[child].excluded)
      continue;
    std::string childPath = platform::Join(relativePath, tree.Name(child));
    if (IsOtherMount(walk, childPath))
      continue;
    ExploreDirectory(walk, child, std::move(childPath));
  }

  // An update interrupted half way may have taken a marker folder away for
  // a moment; a folder with a staging folder is looked at all the same.
  const DirNode& folder = tree[node];
  if ((folder.hasChannels && folder.hasData && folder.hasSystem) || folder.hasStaging) {
    std::string path = OnDrive(walk.root, relativePath);
    if (ValidateInstallationForUpdate(path, walk.requiredVersion) == walk.requiredVersion)
      walk.listener->Found(path);
  }
}

std::vector<std::string> ScanDrives(const ScanRequest& request, ScanListener& listener,
                                    const std::atomic<bool>& stop) {
  CollectingListener collecting(listener);
  try {
    auto walk = std::make_unique<DriveWalk>();
    walk->requiredVersion = request.requiredVersion;
    walk->listener = &collecting;
    walk->stop = &stop;
    DirTree& tree = walk->tree;
    std::vector<std::string> mountPoints = platform::ListMountPoints();
    for (const platform::Drive& drive : platform::ListDrives()) {
      if (drive.type != platform::DriveType::kFixed)
        continue;
      if (stop.load(std::memory_order_relaxed))
        break;
      listener.Drive(drive.root);
      walk->root = drive.root;
      walk->otherMounts = MountPointsBelow(drive.root, mountPoints);
      // Every drive starts from a root with clear flags, so that what the
      // previous drive's root held cannot make this one a candidate.
      tree[DirTree::kRoot].ClearFlags();
      tree[DirTree::kRoot].firstChild = kNoNode;
      ExploreDirectory(*walk, DirTree::kRoot, GetRelativePath(tree, DirTree::kRoot));
      FreeDirTree(tree, tree[DirTree::kRoot].firstChild);
      tree[DirTree::kRoot].firstChild = kNoNode;
    }
  } catch (const std::exception&) {
    // Out of memory on a huge drive: what was found so far is the result,
    // like any finished scan's, rather than the end of the program.
  }
  return std::move(collecting.found);
}
