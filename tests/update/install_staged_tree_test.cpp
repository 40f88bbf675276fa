/*
 * Runs InstallStagedTree on real temporary folders and checks the tree it leaves, its counts and
 * failures, and the progress it reports. One list of paths and contents supplies both halves of a
 * package: a table file, encoded and read back as a chain of nodes, and the staged files below
 * TempUpdate in the installation. Both must be in place before the install call. Afterwards a
 * snapshot is compared with a map whose folder keys end in a slash and have empty content.
 * Injected faults live outside the fixture and are cleared after each test.
 */
#include "update/install_staged_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/installation.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::FolderExists;
using testing_support::ReadFile;
using testing_support::SnapshotTree;
using testing_support::TempDir;
using testing_support::WriteFile;

using testing_support::Entry;
using Snapshot = std::map<std::string, std::string>;

// Adds `path` below `items`, making folders on the way in first-seen order.
void AddItem(std::vector<TableItem>& items, const std::string& path, uint32_t size) {
  // Handles the first path component and recurses on the rest. A slash marks a folder, so "A/B/b1"
  // adds folder A, folder B and file b1, while "Empty/Inner/" ends with an empty rest and leaves
  // Inner without children. With no slash, find gives npos and substr takes the whole path as a
  // file name.
  std::string::size_type slash = path.find('/');
  std::string name = path.substr(0, slash);
  const bool isFolder = slash != std::string::npos;
  TableItem* item = nullptr;
  for (TableItem& existing : items) {
    // Name and kind must both match, so a file and a folder of the same name stay separate items.
    // Reusing a listed folder keeps A/a1 and a later A/a2 under one A; a repeated file path only
    // has its size replaced.
    if (existing.name == name && existing.isDirectory == isFolder)
      item = &existing;
  }
  if (item == nullptr) {
    items.push_back(TableItem{});
    // The pointer is taken after push_back because growing the vector can move its elements. The
    // recursion below grows item->children, a different vector, so item stays valid.
    item = &items.back();
    item->name = name;
    item->isDirectory = isFolder;
  }
  if (!isFolder) {
    item->size = size;
    return;
  }
  std::string rest = path.substr(slash + 1);
  if (!rest.empty())
    AddItem(item->children, rest, size);
}

// The package's file tree, read back from a table as the worker reads it,
// and its files staged where the extraction leaves them.
class StagedPackage {
 public:
  StagedPackage(const TempDir& scratch, const std::string& install,
                const std::vector<Entry>& package) {
    std::vector<TableItem> items;
    for (const Entry& entry : package) {
      AddItem(items, entry.path, static_cast<uint32_t>(entry.content.size()));
      // A path ending in a slash gets a table record but nothing in the staging folder. Paths must
      // not be empty, since back() is undefined on an empty string.
      if (entry.path.back() != '/') {
        WriteFile(testing_support::JoinPath(install, "TempUpdate/" + entry.path), entry.content);
      }
    }
    // Kept in the scratch folder rather than the installation, where it would turn up in the
    // snapshots.
    const std::string table = scratch / "FileStructure.bin";
    testing_support::WriteBytes(table, EncodeFileTable(LayOutFileTable(items)));
    tree_ = ReadFileTree(table);
  }
  FileNode* first() const { return tree_.First(); }
  const FileTree& tree() const { return tree_; }

 private:
  FileTree tree_;
};

// The installation without the (then empty) staging folder.
Snapshot InstalledTree(const std::string& install) {
  Snapshot tree = SnapshotTree(install);
  // Only the folder's own key is erased. Anything still staged keeps its key, such as
  // "TempUpdate/A/a", and makes the comparison with the expected tree fail.
  tree.erase("TempUpdate/");
  return tree;
}

class InstallStagedTreeTest : public testing::Test {
 protected:
  // A fault left set would also hit the moves and copies of the next test in the same process.
  void TearDown() override { platform::faults::Reset(); }

  TempDir scratch_;
  TempDir install_;
};

struct PlacementCase {
  const char* label;
  // Mode 1 matches screen folders by bracket tag; the rows with 0 and 2 expect placement by name.
  int screenPathMode;
  std::vector<Entry> package;
  std::vector<Entry> before;
  // The complete tree after the install, untouched old items included, because it is compared for
  // equality.
  Snapshot expected;
};

// Where each staged file lands, for the ordinary rules, the "root" folder and
// the placement of screen files by bracket tag.
TEST_F(InstallStagedTreeTest, PlacesEveryStagedFileAndEmptiesTheStagingFolder) {
  // In mode 1, "Screens/[12] Old title/s1" lands in the existing "[12] New title", and [AB]
  // matches [ab]. The name is used instead when the bracket is not closed ([14), when the only
  // match is a file ([15]), when the file lies deeper than the tagged folder ([30] Deep/Sub), or
  // when Screens is neither at the top nor directly in System. In the first row, Empty/Inner/ is
  // missing from the expected tree: a folder without files is not created.
  const std::vector<PlacementCase> cases = {
      {"nested folders, top-level files, a replaced file, a folder without files",
       0,
       {{"top.txt", "top"},
        {"A/a1", "new a1"},
        {"A/B/b1", "b1"},
        {"A/B/C/c1", "c1"},
        {"Empty/Inner/", ""},
        {"A/a2", "a2"}},
       {{"A/a1", "old a1 that is longer"}, {"keep.txt", "keep"}},
       {{"top.txt", "top"},
        {"keep.txt", "keep"},
        {"A/", ""},
        {"A/a1", "new a1"},
        {"A/a2", "a2"},
        {"A/B/", ""},
        {"A/B/b1", "b1"},
        {"A/B/C/", ""},
        {"A/B/C/c1", "c1"}}},
      {"a folder named root stands for the folder that holds it",
       0,
       {{"root/r.txt", "r"}, {"A/root/x.txt", "x"}, {"A/root/Sub/y", "y"}},
       {},
       {{"r.txt", "r"}, {"A/", ""}, {"A/x.txt", "x"}, {"A/Sub/", ""}, {"A/Sub/y", "y"}}},
      {"screen files by bracket tag",
       1,
       {{"Screens/[12] Old title/s1", "s1"},
        {"Screens/[13] Fresh/s2", "s2"},
        {"Screens/[14 No close/s3", "s3"},
        {"Screens/plain.txt", "plain"},
        {"Screens/[15] F/s8", "s8"},
        {"Screens/[30] Deep/Sub/s7", "s7"},
        {"Screens/[AB] Upper/s9", "s9"},
        {"System/Screens/[20] Sys/s4", "s4"},
        {"Other/Screens/[12] Old title/s6", "s6"}},
       {{"Screens/[12] New title/", ""},
        {"Screens/[14 other/", ""},
        {"Screens/[15] file.txt", "file"},
        {"Screens/[30] Existing/", ""},
        {"Screens/[ab] lower/", ""},
        {"System/Screens/[20] Existing/", ""}},
       {{"Screens/", ""},
        {"Screens/[12] New title/", ""},
        {"Screens/[12] New title/s1", "s1"},
        {"Screens/[13] Fresh/", ""},
        {"Screens/[13] Fresh/s2", "s2"},
        {"Screens/[14 No close/", ""},
        {"Screens/[14 No close/s3", "s3"},
        {"Screens/[14 other/", ""},
        {"Screens/plain.txt", "plain"},
        {"Screens/[15] file.txt", "file"},
        {"Screens/[15] F/", ""},
        {"Screens/[15] F/s8", "s8"},
        {"Screens/[30] Deep/", ""},
        {"Screens/[30] Deep/Sub/", ""},
        {"Screens/[30] Deep/Sub/s7", "s7"},
        {"Screens/[30] Existing/", ""},
        {"Screens/[ab] lower/", ""},
        {"Screens/[ab] lower/s9", "s9"},
        {"System/", ""},
        {"System/Screens/", ""},
        {"System/Screens/[20] Existing/", ""},
        {"System/Screens/[20] Existing/s4", "s4"},
        {"Other/", ""},
        {"Other/Screens/", ""},
        {"Other/Screens/[12] Old title/", ""},
        {"Other/Screens/[12] Old title/s6", "s6"}}},
      {"a lower-case top-level screens folder holds no screen files",
       1,
       {{"screens/[12] Old title/s5", "s5"}},
       {{"screens/[12] New title/", ""}},
       {{"screens/", ""},
        {"screens/[12] New title/", ""},
        {"screens/[12] Old title/", ""},
        {"screens/[12] Old title/s5", "s5"}}},
      {"screen path mode 0 places screen files by name",
       0,
       {{"Screens/[12] Old title/s1", "s1"}},
       {{"Screens/[12] New title/", ""}},
       {{"Screens/", ""},
        {"Screens/[12] New title/", ""},
        {"Screens/[12] Old title/", ""},
        {"Screens/[12] Old title/s1", "s1"}}},
      {"screen path mode 2 places screen files by name",
       2,
       {{"System/Screens/[12] Old title/s1", "s1"}},
       {{"System/Screens/[12] New title/", ""}},
       {{"System/", ""},
        {"System/Screens/", ""},
        {"System/Screens/[12] New title/", ""},
        {"System/Screens/[12] Old title/", ""},
        {"System/Screens/[12] Old title/s1", "s1"}}},
  };
  for (const PlacementCase& row : cases) {
    SCOPED_TRACE(row.label);
    // Each row has folders of its own, so one row's files cannot appear in another row's snapshot.
    TempDir scratch;
    TempDir install;
    testing_support::MakeTree(install.path(), row.before);
    StagedPackage package(scratch, install.path(), row.package);
    uint32_t phaseProgress = 0;
    // The callback overwrites phaseProgress, so after the call it holds the last value reported,
    // not a sum.
    StepProgress progress(package.tree().ProgressStep(),
                          [&](uint32_t thousandths) { phaseProgress = thousandths; });

    InstallResult result =
        InstallStagedTree(package.first(), install.path(), row.screenPathMode, &progress);

    EXPECT_TRUE(result.Succeeded());
    // Folder entries do not count as installed files: the first row has six entries but expects 5.
    size_t files = 0;
    for (const Entry& entry : row.package)
      files += entry.path.back() != '/' ? 1 : 0;
    EXPECT_EQ(result.installedFiles, files);
    EXPECT_EQ(InstalledTree(install.path()), row.expected);
    EXPECT_TRUE(FolderExists(install / "TempUpdate"));
    // The subfolders the files were staged in must be gone too, although TempUpdate itself stays.
    EXPECT_TRUE(SnapshotTree(install / "TempUpdate").empty());
    // Every node below the root, "." and ".." records and folders included,
    // is worth one step.
    EXPECT_EQ(phaseProgress, *package.tree().recordCount * package.tree().ProgressStep());
  }
}

// A refused file must not stop the walk: the locked file comes first in the package, and the two
// after it must still arrive.
TEST_F(InstallStagedTreeTest, ReadOnlyTargetIsLeftAndReportedWhileTheRestIsInstalled) {
  testing_support::MakeTree(install_.path(),
                            {{"A/locked.dll", "old locked"}, {"A/open.dll", "old open"}});
  ASSERT_TRUE(platform::SetReadOnly(install_ / "A/locked.dll", true));
  StagedPackage package(scratch_, install_.path(),
                        {{"A/locked.dll", "new locked"}, {"A/open.dll", "new open"}, {"z", "z"}});

  InstallResult result = InstallStagedTree(package.first(), install_.path(), 0);

  EXPECT_EQ(ReadFile(install_ / "A/locked.dll"), "old locked");
  EXPECT_EQ(ReadFile(install_ / "A/open.dll"), "new open");
  EXPECT_EQ(ReadFile(install_ / "z"), "z");
  EXPECT_EQ(result.installedFiles, 2u);
  // An assertion that ends the test here, because the next lines index into failures.
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].path, install_ / "A/locked.dll");
  // The system's own error number differs between platforms, so only a nonzero code is required.
  EXPECT_NE(result.failures[0].code, 0);
  // The staged copy of the refused file is deleted all the same.
  EXPECT_TRUE(SnapshotTree(install_ / "TempUpdate").empty());
  // Windows does not delete a read-only file, so the attribute is cleared before the fixture's
  // folders go away.
  platform::SetReadOnly(install_ / "A/locked.dll", false);
}

#ifdef _WIN32
constexpr int kOtherVolume = 17;  // ERROR_NOT_SAME_DEVICE
constexpr int kNoSpace = 112;     // ERROR_DISK_FULL
#else
// Injected errors use the platform's native numbers, the same kind that a failure's code reports.
constexpr int kOtherVolume = EXDEV;
constexpr int kNoSpace = ENOSPC;
#endif

// When the staging folder and the target lie on different volumes the rename
// fails; the files are then copied, with the same outcome.
TEST_F(InstallStagedTreeTest, FallsBackToCopyWhenTheMoveFails) {
  testing_support::MakeTree(install_.path(), {{"A/a", "old"}});
  StagedPackage package(scratch_, install_.path(), {{"A/a", "new"}, {"A/B/b", "b"}});
  // The fault holds from the first move on, so both files have to take the copy path, the one
  // replacing an old file and the one needing a new folder.
  platform::faults::FailAt(platform::faults::Op::kMoveFile, 1, kOtherVolume, true);

  InstallResult result = InstallStagedTree(package.first(), install_.path(), 0);

  // A move that fails but is made good by the copy leaves no failure in the result.
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(result.installedFiles, 2u);
  EXPECT_EQ(InstalledTree(install_.path()),
            (Snapshot{{"A/", ""}, {"A/a", "new"}, {"A/B/", ""}, {"A/B/b", "b"}}));
  EXPECT_TRUE(SnapshotTree(install_ / "TempUpdate").empty());
}

TEST_F(InstallStagedTreeTest, ReportsEveryFileThatNeitherMoveNorCopyInstalled) {
  testing_support::MakeTree(install_.path(), {{"A/a", "old"}});
  StagedPackage package(scratch_, install_.path(), {{"A/a", "new"}, {"b", "b"}});
  platform::faults::FailAt(platform::faults::Op::kMoveFile, 1, kOtherVolume, true);
  platform::faults::FailAt(platform::faults::Op::kCopyFile, 1, kNoSpace, true);

  InstallResult result = InstallStagedTree(package.first(), install_.path(), 0);

  EXPECT_EQ(result.installedFiles, 0u);
  ASSERT_EQ(result.failures.size(), 2u);
  EXPECT_EQ(result.failures[0].path, install_ / "A/a");
  // The reported code is the copy's error, the last attempt, and not the kOtherVolume that the
  // move met.
  EXPECT_EQ(result.failures[0].code, kNoSpace);
  EXPECT_EQ(result.failures[1].path, install_ / "b");
  // The old A/a survives the failed copy. No TempUpdate keys are expected either, so the staged
  // copies are deleted even though neither file was installed.
  EXPECT_EQ(InstalledTree(install_.path()), (Snapshot{{"A/", ""}, {"A/a", "old"}}));
}

TEST_F(InstallStagedTreeTest, EmptyChainInstallsNothing) {
  uint32_t phaseProgress = 0;
  StepProgress progress(10, [&](uint32_t thousandths) { phaseProgress = thousandths; });
  // A null chain is valid input and means a package without items.
  InstallResult result = InstallStagedTree(nullptr, install_.path(), 0, &progress);
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(result.installedFiles, 0u);
  // A single step would have reported 10, so 0 shows that no step was counted.
  EXPECT_EQ(phaseProgress, 0u);
  // The whole folder is checked here, without InstalledTree, so creating a staging folder would
  // fail the test too.
  EXPECT_TRUE(SnapshotTree(install_.path()).empty());
}

}  // namespace
