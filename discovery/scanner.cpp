#include "discovery/scanner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "discovery/drive_walk.h"
#include "discovery/folder_names.h"
#include "discovery/validator.h"
#include "platform/directory_search.h"
#include "platform/drives.h"
#include "platform/path.h"
#include "platform/thread.h"
#include "status/update_status.h"

namespace {

#ifdef _WIN32
// Windows volumes ignore case, so folder names are kept in lower case and the
// recorded paths read the same whatever case the folders were created in.
constexpr bool kLowerCaseNames = true;
// Longer search patterns cannot be listed by the ANSI find functions. The
// bound also ends a walk that a folder link leads round in a circle.
constexpr size_t kMaxPatternLength = 259;
#else
// Linux names distinguish case: a recorded path must be the real one, so
// names are kept as listed and case is folded only to compare them.
constexpr bool kLowerCaseNames = false;
// Symbolic links are never entered, so no walk can go round in a circle, and
// any pattern the system can list is listed.
constexpr size_t kMaxPatternLength = static_cast<size_t>(-1);
#endif

constexpr int32_t kStateScanFinished = 3;

// Set by the scan thread just before it clears scanThread, so that StartScan
// can tell whether the thread was over before its handle was stored.
std::atomic<bool> scanFinished{false};

void RecordInstallation(UpdateStatus& status, const std::string& folder) {
  // The table has room for 32 installations; later ones are left out, and the
  // scan still goes on to the end.
  if (status.installCount >= static_cast<uint32_t>(kMaxFoundInstalls))
    return;
  status.foundInstalls[status.installCount] = folder;
  ++status.installCount;
}

bool IsOtherMount(const DriveWalk& walk, const std::string& relativePath) {
  return !walk.otherMounts.empty() && std::find(walk.otherMounts.begin(), walk.otherMounts.end(),
                                                relativePath) != walk.otherMounts.end();
}

}  // namespace

std::vector<std::string> MountPointsBelow(const std::string& driveRoot,
                                          const std::vector<std::string>& mountPoints) {
  std::string prefix = driveRoot + platform::kPathSeparatorText;
  std::vector<std::string> below;
  for (const std::string& point : mountPoints) {
    if (point.size() <= prefix.size() || point.compare(0, prefix.size(), prefix) != 0)
      continue;
    std::string relative = point.substr(prefix.size());
    while (!relative.empty() && relative.back() == platform::kPathSeparator)
      relative.pop_back();
    if (relative.empty())
      continue;
    below.push_back(relative + platform::kPathSeparatorText);
  }
  return below;
}

namespace {

// Lists the folder of `node` and adds its subfolders to the tree; false when
// the folder cannot be listed. Kept apart from ExploreDirectory so that the
// listing, its pattern and its buffers are gone before the walk goes deeper.
bool ListSubfolders(DirTree& tree, NodeIndex node, const std::string& relativePath) {
  UpdateStatus& status = Status();
  std::string pattern = status.scanRoot + platform::kPathSeparatorText + relativePath + "*";
  platform::DirectorySearch search;
  bool listing = pattern.size() <= kMaxPatternLength && search.Start(pattern);
  status.SetCurrentScanDir(pattern);
  if (!listing)
    return false;

  platform::DirEntry entry;
  while (search.Next(&entry)) {
    if (!entry.isDirectory)
      continue;
    status.scanCounter.fetch_add(1, std::memory_order_relaxed);
    // "." and ".." are counted like every listed folder but never entered, so
    // they need no node of their own.
    if (entry.name == "." || entry.name == "..")
      continue;
    if (kLowerCaseNames) {
      for (char& c : entry.name)
        c = FoldAscii(c);
    }
    NodeIndex child = tree.AddChild(node, entry.name);
    tree[child].excluded = IsExcludedFolderName(entry.name) ? 1 : 0;
    DirNode& folder = tree[node];
    if (EqualsIgnoringCase(entry.name, "channels"))
      folder.hasChannels = 1;
    if (EqualsIgnoringCase(entry.name, "data"))
      folder.hasData = 1;
    if (EqualsIgnoringCase(entry.name, "system"))
      folder.hasSystem = 1;
  }
  return true;
}

}  // namespace

void ExploreDirectory(DriveWalk& walk, NodeIndex node, std::string relativePath) {
  UpdateStatus& status = Status();
  DirTree& tree = walk.tree;
  if (!ListSubfolders(tree, node, relativePath))
    return;

  for (NodeIndex child = tree[node].firstChild; child != kNoNode; child = tree.NextSibling(child)) {
    if (tree[child].excluded)
      continue;
    std::string childPath = relativePath;
    childPath += tree.Name(child);
    childPath += platform::kPathSeparator;
    if (IsOtherMount(walk, childPath))
      continue;
    ExploreDirectory(walk, child, std::move(childPath));
  }

  const DirNode& folder = tree[node];
  if (folder.hasChannels && folder.hasData && folder.hasSystem) {
    if (ValidateInstallation(relativePath, 1) == status.requiredVersion) {
      RecordInstallation(status, status.scanRoot + platform::kPathSeparatorText + relativePath);
    }
  }
}

void StartScan() {
  UpdateStatus& status = Status();
  status.installCount = 0;
  scanFinished.store(false);
  platform::ThreadHandle handle = platform::StartThread(ScanThreadProc, nullptr);
  if (handle == nullptr) {
    // Without a thread no scan will ever finish; end it as one that found
    // nothing, so that the wizard asks for the folder instead of waiting.
    status.PublishState(kStateScanFinished);
    return;
  }
  status.scanThread.store(handle);
  // A scan of a machine without drives can end before its handle is stored.
  // Its last act, taking the handle from scanThread, then came too early;
  // take it back here so that scanThread is null once the scan is over.
  if (scanFinished.load()) {
    platform::ThreadHandle stale = status.scanThread.exchange(nullptr);
    if (stale != nullptr)
      platform::CloseThreadHandle(stale);
  }
}

unsigned long ScanThreadProc(void* /*parameter*/) {
  UpdateStatus& status = Status();
  try {
    auto walk = std::make_unique<DriveWalk>();
    DirTree& tree = walk->tree;
    std::vector<std::string> mountPoints = platform::ListMountPoints();
    for (const platform::Drive& drive : platform::ListDrives()) {
      if (drive.type != platform::DriveType::kFixed)
        continue;
      status.scanRoot = drive.root;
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
    // Out of memory on a huge drive: what was recorded so far is handed over
    // like any finished scan rather than ending the program.
  }
  status.PublishState(kStateScanFinished);
  scanFinished.store(true);
  // The handle is taken from the field and closed by whoever takes it: here,
  // by StartScan when the scan was over before the handle was stored, or by
  // the dialog when it ends first. So it is closed once and never leaks.
  platform::ThreadHandle own = status.scanThread.exchange(nullptr);
  if (own != nullptr)
    platform::CloseThreadHandle(own);
  return 0;
}
