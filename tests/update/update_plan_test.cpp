#include "update/update_plan.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
#include "tests/support/installation.h"
#include "tests/support/os_error_numbers.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "update/apply_plan.h"
#include "update/preflight.h"

namespace {

using testing_support::Entry;
using testing_support::NativeSeparators;
using testing_support::ReadFile;
using testing_support::SnapshotTree;
using testing_support::TempDir;
using testing_support::WriteFile;

using Snapshot = std::map<std::string, std::string>;

using testing_support::kNoAccess;

std::string n(const char* path) {
  return NativeSeparators(path);
}
using testing_support::kNoSpace;

// Adds `path` below `items`, making folders on the way in first-seen order.
void AddItem(std::vector<TableItem>& items, const std::string& path, uint32_t size) {
  std::string::size_type slash = path.find('/');
  std::string name = path.substr(0, slash);
  const bool isFolder = slash != std::string::npos;
  TableItem* item = nullptr;
  for (TableItem& existing : items) {
    if (existing.name == name && existing.isDirectory == isFolder)
      item = &existing;
  }
  if (item == nullptr) {
    items.push_back(TableItem{});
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

// An installation "inst" in a test folder of its own, with neighbours
// outside it that nothing may touch, and a package staged in its staging
// folder as the worker leaves it before the plan is made.
class UpdatePlanTest : public testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { platform::faults::Reset(); }

  // A clean start for the next case of a table.
  void Fresh() {
    platform::faults::Reset();
    base_ = std::make_unique<TempDir>();
    tree_ = FileTree();
    plan_ = UpdatePlan();
    refusal_ = PlanRefusal();
  }

  std::string Install() const { return *base_ / "inst"; }

  void Prepare(const std::vector<Entry>& installation, const std::vector<Entry>& package) {
    testing_support::MakeTree(base_->path(), {{"inst/", ""}, {"outside/keep.txt", "outside"}});
    testing_support::MakeTree(Install(), installation);
    staging_ = StagingLayoutFor(Install());
    testing_support::MakeTree(Install(), {{"TempUpdate/files/", ""}});
    std::vector<TableItem> items;
    for (const Entry& entry : package) {
      AddItem(items, entry.path, static_cast<uint32_t>(entry.content.size()));
      if (entry.path.back() != '/')
        WriteFile(platform::Join(staging_.tree, NativeSeparators(entry.path)), entry.content);
    }
    const std::string table = *base_ / "FileStructure.bin";
    testing_support::WriteBytes(table, EncodeFileTable(LayOutFileTable(items)));
    tree_ = ReadFileTree(table);
  }

  // Makes each link (its path, then its target, both below the test's
  // folder); false, with the case named as left out, where links cannot be
  // made here.
  bool MakeLinks(const std::vector<std::pair<std::string, std::string>>& links,
                 const std::string& label) {
    for (const auto& [link, target] : links) {
      std::string reason;
      if (!testing_support::MakeLink(*base_ / target, *base_ / link, true, &reason)) {
        std::cout << "This case is left out: links cannot be made here: " << label << "\n";
        return false;
      }
    }
    return true;
  }

  bool Plan(const std::string& removalList, int screenPathMode = 0) {
    return MakeUpdatePlan(tree_, Install(), NativeSeparators(removalList), screenPathMode, &plan_,
                          &refusal_);
  }

  // The installation without the staging folder, and the folder around it.
  Snapshot Installed() const {
    Snapshot tree = SnapshotTree(Install());
    for (auto it = tree.begin(); it != tree.end();)
      it = it->first.rfind("TempUpdate/", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
  }
  Snapshot Outside() const { return SnapshotTree(*base_ / "outside"); }

  std::unique_ptr<TempDir> base_;
  StagingLayout staging_;
  FileTree tree_;
  UpdatePlan plan_;
  PlanRefusal refusal_;
};

struct PlacementCase {
  const char* label;
  int screenPathMode;
  std::vector<Entry> package;
  std::vector<Entry> before;
  std::string removalList;  // "/" stands for the platform's separator
  Snapshot expected;
};

// Where each staged file lands, and what the removals take, for the
// ordinary rules, the "root" folder, the placement of screen files by
// bracket tag and the removal list's forms.
TEST_F(UpdatePlanTest, PlacesEveryFileAndRemovesEveryItem) {
  std::vector<PlacementCase> cases = {
      {"nested folders, top-level files, a replaced file, a folder without files",
       0,
       {{"top.txt", "top"},
        {"A/a1", "new a1"},
        {"A/B/b1", "b1"},
        {"A/B/C/c1", "c1"},
        {"Empty/Inner/", ""},
        {"A/a2", "a2"}},
       {{"A/a1", "old a1 that is longer"}, {"keep.txt", "keep"}},
       "",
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
       "",
       {{"r.txt", "r"}, {"A/", ""}, {"A/x.txt", "x"}, {"A/Sub/", ""}, {"A/Sub/y", "y"}}},
      {"screen files by bracket tag, the tag taken literally",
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
       "",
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
      {"tagged folders new to the installation: the second takes the first's place",
       1,
       {{"Screens/[12] A/a", "a"}, {"Screens/[12] B/b", "b"}, {"Screens/top", "t"}},
       {},
       "",
       {{"Screens/", ""},
        {"Screens/[12] A/", ""},
        {"Screens/[12] A/a", "a"},
        {"Screens/[12] A/b", "b"},
        {"Screens/top", "t"}}},
      {"a removed tagged folder is not matched; the staged name is used",
       1,
       {{"Screens/[12] Old title/s1", "s1"}},
       {{"Screens/[12] New title/old", "old"}},
       "/Screens/[12] New title/*",
       {{"Screens/", ""}, {"Screens/[12] Old title/", ""}, {"Screens/[12] Old title/s1", "s1"}}},
      {"screen path mode 0 places screen files by name",
       0,
       {{"Screens/[12] Old title/s1", "s1"}},
       {{"Screens/[12] New title/", ""}},
       "",
       {{"Screens/", ""},
        {"Screens/[12] New title/", ""},
        {"Screens/[12] Old title/", ""},
        {"Screens/[12] Old title/s1", "s1"}}},
      {"several items, each with its separator; a missing one removes nothing",
       0,
       {{"A/a", "new"}},
       {{"Old/x", "x"}, {"Old/Deep/y", "y"}, {"stale.dll", "s"}, {"keep.txt", "k"}},
       "/Old/*:/stale.dll:/gone.dll:",
       {{"A/", ""}, {"A/a", "new"}, {"keep.txt", "k"}}},
      {"one item joined with a separator; the other system's separators",
       0,
       {},
       {{"Old/x", "x"}, {"Docs/d", "d"}, {"keep.txt", "k"}},
       "Old\\*",
       {{"Docs/", ""}, {"Docs/d", "d"}, {"keep.txt", "k"}}},
      {"an item that the package brings again ends up new",
       0,
       {{"Old/x", "new x"}},
       {{"Old/x", "old x"}, {"Old/y", "old y"}},
       "/Old/*",
       {{"Old/", ""}, {"Old/x", "new x"}}},
      {"a folder named without the marker, and a file named with it, stay",
       0,
       {},
       {{"Docs/d", "d"}, {"file.txt", "f"}},
       "/Docs:/file.txt/*",
       {{"Docs/", ""}, {"Docs/d", "d"}, {"file.txt", "f"}}},
      {"the whole installation but the staging folder",
       0,
       {{"new.txt", "n"}},
       {{"Old/x", "x"}, {"stale.dll", "s"}},
       "/*",
       {{"new.txt", "n"}}},
  };
#ifndef _WIN32
  // Only Linux names may hold "?" and "*"; in a tag they are ordinary
  // characters.
  cases.push_back({"a tag with wildcard characters matches only itself",
                   1,
                   {{"Screens/[?] Wild/w1", "w1"}, {"Screens/[*] Star/w2", "w2"}},
                   {{"Screens/[1] One/", ""}},
                   "",
                   {{"Screens/", ""},
                    {"Screens/[1] One/", ""},
                    {"Screens/[?] Wild/", ""},
                    {"Screens/[?] Wild/w1", "w1"},
                    {"Screens/[*] Star/", ""},
                    {"Screens/[*] Star/w2", "w2"}}});
#endif
  for (const PlacementCase& row : cases) {
    SCOPED_TRACE(row.label);
    Fresh();
    Prepare(row.before, row.package);
    ASSERT_TRUE(Plan(row.removalList, row.screenPathMode)) << refusal_.reason.Describe();
    uint64_t steps = 0;
    uint64_t total = 0;

    ApplyResult result = ApplyUpdatePlan(plan_, staging_, [&](uint64_t done, uint64_t all) {
      steps = done;
      total = all;
    });

    EXPECT_EQ(result.applied, Applied::kComplete);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(Installed(), row.expected);
    EXPECT_EQ(Outside(), (Snapshot{{"keep.txt", "outside"}}));
    EXPECT_EQ(steps, total);
  }
}

struct WholeFolderCase {
  const char* label;
  std::vector<Entry> before;
  std::vector<Entry> package;
  std::string removalList;
  std::vector<std::string> replaced;  // the folders moved aside whole
  Snapshot expected;
  // link -> target, below the test folder
  std::vector<std::pair<std::string, std::string>> links = {};
  // Installed folders made read-only for the plan (Linux: no write bits;
  // Windows: the attribute), so that they differ from their staged ones.
  std::vector<std::string> readOnly = {};
};

// Which installed folders a package folder takes the place of whole (two
// renames instead of two per file), and that the installation ends as
// replacing the files one by one would leave it: only a folder whose every
// entry the package replaces with one of the same kind and name, with no
// link in it, no removal in it, nothing placed in it before, and the same
// state as its staged folder. A folder that does not qualify keeps its files
// replaced one by one, and its sub-folders may still qualify.
TEST_F(UpdatePlanTest, AFolderTakesAnInstalledFoldersPlaceOnlyWhereItReplacesEveryEntry) {
  std::vector<WholeFolderCase> cases = {
      {"every entry replaced and more brought: the folder goes whole with its sub-folder",
       {{"A/a", "old a"}, {"A/B/b", "old b"}, {"keep.txt", "k"}},
       {{"A/a", "new a"}, {"A/B/b", "new b"}, {"A/B/new", "n"}, {"A/C/c", "c"}},
       "",
       {"A"},
       {{"A/", ""},
        {"A/a", "new a"},
        {"A/B/", ""},
        {"A/B/b", "new b"},
        {"A/B/new", "n"},
        {"A/C/", ""},
        {"A/C/c", "c"},
        {"keep.txt", "k"}}},
      {"an installed file the package does not bring keeps the folder; its sub-folder goes whole",
       {{"A/a", "old a"}, {"A/extra", "e"}, {"A/B/b", "old b"}},
       {{"A/a", "new a"}, {"A/B/b", "new b"}},
       "",
       {n("A/B")},
       {{"A/", ""}, {"A/a", "new a"}, {"A/extra", "e"}, {"A/B/", ""}, {"A/B/b", "new b"}}},
      {"an installed file where the package has a folder keeps the folder",
       {{"A/a", "old a"}, {"A/x", "x file"}},
       {{"A/a", "new a"}, {"A/x/", ""}},
       "",
       {},
       {{"A/", ""}, {"A/a", "new a"}, {"A/x", "x file"}}},
      {"a removal item in the folder keeps it",
       {{"A/a", "old a"}, {"A/old", "o"}},
       {{"A/a", "new a"}},
       "/A/old",
       {},
       {{"A/", ""}, {"A/a", "new a"}}},
      {"another package folder that puts a file in it first keeps it",
       {{"A/a", "old a"}},
       {{"root/A/z", "z"}, {"A/a", "new a"}},
       "",
       {},
       {{"A/", ""}, {"A/a", "new a"}, {"A/z", "z"}}},
      {"another package folder that puts a file in it later finds it replaced",
       {{"A/a", "old a"}},
       {{"A/a", "new a"}, {"root/A/z", "z"}},
       "",
       {"A"},
       {{"A/", ""}, {"A/a", "new a"}, {"A/z", "z"}}},
      {"an installed link keeps the folder; the link stays",
       {{"A/a", "old a"}, {"A/B/b", "old b"}},
       {{"A/a", "new a"}, {"A/B/b", "new b"}},
       "",
       {n("A/B")},
       {{"A/", ""}, {"A/a", "new a"}, {"A/B/", ""}, {"A/B/b", "new b"}, {"A/lnk@", ""}},
       {{"inst/A/lnk", "outside"}}},
  };
#ifndef _WIN32
  // Wine keeps no read-only attribute on a folder, which is the one state
  // of a folder the tests can set on either system.
  cases.push_back({"a folder whose mode differs from its staged folder's keeps its place",
                   {{"A/a", "old a"}, {"A/B/b", "old b"}},
                   {{"A/a", "new a"}, {"A/B/b", "new b"}},
                   "",
                   {n("A/B")},
                   {{"A/", ""}, {"A/a", "new a"}, {"A/B/", ""}, {"A/B/b", "new b"}},
                   {},
                   {"A"}});
#endif
  for (const WholeFolderCase& row : cases) {
    SCOPED_TRACE(row.label);
    Fresh();
    Prepare(row.before, row.package);
    if (!MakeLinks(row.links, row.label))
      continue;
    for (const std::string& folder : row.readOnly)
      ASSERT_TRUE(platform::SetReadOnly(Install() + n("/") + n(folder.c_str()), true));
    ASSERT_TRUE(Plan(row.removalList)) << refusal_.reason.Describe();
    for (const std::string& folder : row.readOnly)
      ASSERT_TRUE(platform::SetReadOnly(Install() + n("/") + n(folder.c_str()), false));

    std::vector<std::string> replaced;
    for (const PlannedFolder& folder : plan_.folders) {
      if (folder.replaces)
        replaced.push_back(folder.target);
    }
    EXPECT_EQ(replaced, row.replaced);
    // Every file the package brings over an installed one is still told as
    // replaced, whether it comes alone or with its folder.
    for (const PlannedFile& file : plan_.files) {
      std::string relative = file.target;
      for (char& c : relative)
        c = c == platform::kPathSeparator ? '/' : c;
      bool installed = false;
      for (const Entry& entry : row.before)
        installed = installed || entry.path == relative;
      EXPECT_EQ(file.replaces, installed) << file.target;
    }

    ApplyResult result = ApplyUpdatePlan(plan_, staging_);

    EXPECT_EQ(result.applied, Applied::kComplete);
    EXPECT_EQ(Installed(), row.expected);
    EXPECT_EQ(Outside(), (Snapshot{{"keep.txt", "outside"}}));
  }
}

// A folder that takes an installed one's place is two changes in the
// journal, the installed folder moved aside as a replaced file is, and the
// files it replaces keep their modes and are checked, each with the mode
// its folder's listing gave, before anything changes.
TEST_F(UpdatePlanTest, AFolderReplacedWholeIsTwoMovesAndItsFilesAreStillCheckedAndKeepTheirModes) {
  Prepare({{"A/a", "old a"}, {"A/B/b", "old b"}}, {{"A/a", "new a"}, {"A/B/b", "new b"}});
#ifndef _WIN32
  ASSERT_EQ(chmod((Install() + "/A/B/b").c_str(), 0750), 0);
#endif
  ASSERT_TRUE(platform::SetReadOnly(Install() + NativeSeparators("/A/a"), true));
  ASSERT_TRUE(Plan(""));
  const auto n = [](const char* path) { return NativeSeparators(path); };
  ASSERT_EQ(plan_.folders.size(), 1u);
  EXPECT_TRUE(plan_.folders[0].replaces);
  EXPECT_EQ(plan_.folders[0].replacedFolders, (std::vector<std::string>{n("A/B")}));
  EXPECT_EQ(JournalStepsFor(plan_), (std::vector<JournalStep>{
                                        {JournalStep::Kind::kMove, "A", n("TempUpdate/old/0/1")},
                                        {JournalStep::Kind::kMove, n("TempUpdate/files/A"), "A"},
                                    }));

  const PreflightResult blocked = PreflightUpdate(plan_, staging_);
  EXPECT_EQ(blocked.blocked.readOnly, 1u);
  ASSERT_EQ(blocked.blocking.size(), 1u);
  EXPECT_EQ(blocked.blocking[0].path, Install() + n("/A/a"));
  ASSERT_TRUE(platform::SetReadOnly(Install() + n("/A/a"), false));
  ASSERT_TRUE(Plan(""));
  EXPECT_TRUE(PreflightUpdate(plan_, staging_).Passed());

  ASSERT_EQ(ApplyUpdatePlan(plan_, staging_).applied, Applied::kComplete);
  EXPECT_EQ(Installed(),
            (Snapshot{{"A/", ""}, {"A/a", "new a"}, {"A/B/", ""}, {"A/B/b", "new b"}}));
#ifndef _WIN32
  struct stat info;
  ASSERT_EQ(stat((Install() + "/A/B/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);
#endif
}

// Another user who may write the installation swaps a folder that the plan
// moves aside whole for a link to a folder elsewhere, or for a file, after
// the plan was made: the move refuses what is not a folder, the update is
// undone, and nothing outside is touched.
TEST_F(UpdatePlanTest, AFolderSwappedForALinkOrAFileAfterThePlanIsNotMovedAside) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    Fresh();
    Prepare({{"A/a", "old a"}}, {{"A/a", "new a"}});
    ASSERT_TRUE(Plan(""));
    ASSERT_EQ(plan_.folders.size(), 1u);
    ASSERT_TRUE(plan_.folders[0].replaces);
    const std::string folder = Install() + NativeSeparators("/A");
    ASSERT_TRUE(platform::MoveFileOver(folder, *base_ / "moved"));
    std::string reason;
    if (!link) {
      WriteFile(folder, "a file now");
    } else if (!testing_support::MakeLink(*base_ / "outside", folder, true, &reason)) {
      std::cout << "This case is left out: links cannot be made here: " << reason << "\n";
      continue;
    }
    const Snapshot before = Installed();

    ApplyResult result = ApplyUpdatePlan(plan_, staging_);

    EXPECT_EQ(result.applied, Applied::kRestored);
    EXPECT_EQ(result.failedChange, FailedChange::kMoveAside);
    EXPECT_EQ(Installed(), before);
    EXPECT_EQ(platform::GetPathKind(folder),
              link ? platform::PathKind::kLink : platform::PathKind::kFile);
    EXPECT_EQ(Outside(), (Snapshot{{"keep.txt", "outside"}}));
  }
}

// Another program makes a file, or a folder, in a folder that the plan
// replaces whole after the plan listed it: moved aside, it would be freed
// with the old versions; the update is undone instead, and it stays.
TEST_F(UpdatePlanTest, AnEntryMadeInAFolderReplacedWholeAfterThePlanIsKept) {
  for (const char* made : {"A/B/new.txt", "A/C/"}) {
    SCOPED_TRACE(made);
    Fresh();
    Prepare({{"A/a", "old a"}, {"A/B/b", "old b"}}, {{"A/a", "new a"}, {"A/B/b", "new b"}});
    ASSERT_TRUE(Plan(""));
    ASSERT_EQ(plan_.folders.size(), 1u);
    ASSERT_TRUE(plan_.folders[0].replaces);
    const std::string path = Install() + NativeSeparators(std::string("/") + made);
    if (path.back() == platform::kPathSeparator) {
      ASSERT_TRUE(platform::CreateFolder(path.substr(0, path.size() - 1)));
    } else {
      WriteFile(path, "made meanwhile");
    }
    const Snapshot before = Installed();

    ApplyResult result = ApplyUpdatePlan(plan_, staging_);

    EXPECT_EQ(result.applied, Applied::kRestored);
    EXPECT_EQ(result.failedChange, FailedChange::kMoveAside);
    ASSERT_FALSE(result.failures.empty());
    EXPECT_NE(result.failures.front().Describe().find("appeared while the update"),
              std::string::npos)
        << result.failures.front().Describe();
    EXPECT_EQ(Installed(), before);
  }
}

// Windows refuses to rename a folder that another program works in; the
// checks before any change find it, and name it.
TEST_F(UpdatePlanTest, AFolderHeldByAnotherProgramBlocksItsMoveBeforeAnythingChanges) {
  Prepare({{"A/a", "old a"}, {"A/B/b", "old b"}}, {{"A/a", "new a"}, {"A/B/b", "new b"}});
  ASSERT_TRUE(Plan(""));
  ASSERT_EQ(plan_.folders.size(), 1u);
  ASSERT_TRUE(plan_.folders[0].replaces);
  // Held as a program holds the folder it works in: open, shared with
  // readers and writers, not for a rename.
  platform::FolderHandle held;
  ASSERT_TRUE(held.Open(Install() + NativeSeparators("/A/B")));

  const PreflightResult result = PreflightUpdate(plan_, staging_);

#ifndef _WIN32
  EXPECT_TRUE(result.Passed()) << "Linux moves a folder that a program works in";
  return;
#endif
  EXPECT_EQ(result.blocked.inUse, 1u);
  ASSERT_EQ(result.blocking.size(), 1u);
  EXPECT_EQ(result.blocking[0].path, Install() + NativeSeparators("/A/B"));
  EXPECT_NE(result.blocking[0].detail.find("the folder is in use"), std::string::npos);
}

struct RefusalCase {
  const char* label;
  std::vector<Entry> before;
  std::vector<Entry> package;
  std::string removalList;
  bool packageFault;
  PlanCause cause;
  const char* detail;  // part of the refusal's reason
  std::vector<std::pair<std::string, std::string>> links =
      {};  // link -> target, below the test folder
  platform::faults::Op fault = platform::faults::Op::kCount;
};

// Plans that must not be made: each is refused as a whole, before anything
// changes, and says why.
TEST_F(UpdatePlanTest, RefusesAnyPlanThatWouldLeaveTheInstallationOrCannotBeCarriedOut) {
  using platform::faults::Op;
  const std::vector<RefusalCase> cases = {
      {"a removal item with '..'",
       {{"a", "a"}},
       {},
       "/a:/../outside/keep.txt",
       true,
       PlanCause::kRemovalListDamaged,
       "leaves"},
      {"an item of several without its separator",
       {{"a", "a"}},
       {},
       "/a:sibling.txt",
       true,
       PlanCause::kRemovalListDamaged,
       "does not begin with a separator"},
      {"an item naming the staging folder",
       {},
       {},
       "/TempUpdate/*",
       true,
       PlanCause::kRemovalListDamaged,
       "staging folder"},
      {"an item naming the staging folder in other letters",
       {},
       {},
       "tempupdate\\*",
       true,
       PlanCause::kRemovalListDamaged,
       "staging folder"},
      {"a removal item through a link to a folder outside",
       {{"a", "a"}},
       {},
       "/a:/ext/keep.txt",
       false,
       PlanCause::kRemovalThroughLink,
       "which is a link",
       {{"inst/ext", "outside"}}},
      {"a package file through a link to a folder outside",
       {},
       {{"ext/new.txt", "n"}},
       "",
       false,
       PlanCause::kWritesThroughLink,
       "is a link",
       {{"inst/ext", "outside"}}},
      {"a file where the package needs a folder",
       {{"A", "file"}},
       {{"A/x", "x"}},
       "",
       false,
       PlanCause::kFileWhereFolderGoes,
       "a file stands where"},
      {"a folder where the package puts a file",
       {{"f/", ""}},
       {{"f", "f"}},
       "",
       false,
       PlanCause::kFolderWhereFileGoes,
       "a folder stands where"},
      {"two package files for one place",
       {},
       {{"root/x", "1"}, {"x", "2"}},
       "",
       true,
       PlanCause::kTwoEntriesInOnePlace,
       "two entries of the package land"},
      {"a folder that cannot be listed for a tag",
       {{"Screens/[12] New/", ""}},
       {{"Screens/[12] Old/s", "s"}},
       "",
       false,
       PlanCause::kSystemFailed,
       "list folder",
       {},
       Op::kListFolder},
      {"an entry that cannot be looked up",
       {},
       {{"a", "a"}},
       "",
       false,
       PlanCause::kSystemFailed,
       "look up",
       {},
       Op::kLookUp},
  };
  for (const RefusalCase& row : cases) {
    SCOPED_TRACE(row.label);
    Fresh();
    Prepare(row.before, row.package);
    if (!MakeLinks(row.links, row.label))
      continue;
    const Snapshot before = SnapshotTree(base_->path());
    if (row.fault != Op::kCount)
      platform::faults::FailAt(row.fault, 1, kNoAccess, true);

    EXPECT_FALSE(Plan(row.removalList, 1));
    platform::faults::Reset();

    EXPECT_EQ(refusal_.cause, row.cause);
    EXPECT_EQ(refusal_.PackageFault(), row.packageFault);
    EXPECT_NE(refusal_.reason.Describe().find(row.detail), std::string::npos)
        << refusal_.reason.Describe();
    EXPECT_FALSE(refusal_.reason.operation.empty() && refusal_.reason.path.empty());
    // What the installation holds is named in full, as people read it; a
    // removal item refused as written is named as written.
    if (refusal_.reason.path.rfind("removal item", 0) != 0) {
      EXPECT_EQ(refusal_.reason.path.rfind(Install(), 0), 0u) << refusal_.reason.path;
    }
    EXPECT_TRUE(plan_.removals.empty() && plan_.files.empty() && plan_.folders.empty());
    EXPECT_EQ(SnapshotTree(base_->path()), before);
  }
}

// The plan keeps its paths relative to the installation, staged files
// relative to it too, and the journal takes them as they are; only the
// installation's path joins them to whole paths.
TEST_F(UpdatePlanTest, ThePlanAndItsJournalHoldPathsRelativeToTheInstallation) {
  // A keeps a file the package does not bring, so its file is replaced
  // alone.
  Prepare({{"A/a", "old a"}, {"A/kept", "k"}, {"Old/x", "x"}},
          {{"A/a", "new a"}, {"B/b", "b"}, {"C/", ""}});
  ASSERT_TRUE(Plan("/Old/*")) << refusal_.reason.Describe();
  const auto n = [](const char* path) { return NativeSeparators(path); };
  EXPECT_EQ(plan_.installPath, Install());
  ASSERT_EQ(plan_.removals.size(), 1u);
  EXPECT_EQ(plan_.removals[0].path, "Old");
  ASSERT_EQ(plan_.folders.size(), 1u);
  EXPECT_EQ(plan_.folders[0].target, "B");
  EXPECT_EQ(plan_.folders[0].staged, n("TempUpdate/files/B"));
  ASSERT_EQ(plan_.files.size(), 2u);
  EXPECT_EQ(plan_.files[0].target, n("A/a"));
  EXPECT_EQ(plan_.files[0].staged, n("TempUpdate/files/A/a"));
  EXPECT_EQ(plan_.files[1].target, n("B/b"));
  EXPECT_EQ(plan_.FullPath(plan_.files[0].target), Install() + n("/A/a"));

  EXPECT_EQ(JournalStepsFor(plan_),
            (std::vector<JournalStep>{
                {JournalStep::Kind::kMove, "Old", n("TempUpdate/old/0/1")},
                {JournalStep::Kind::kMove, n("TempUpdate/files/B"), "B"},
                {JournalStep::Kind::kMove, n("A/a"), n("TempUpdate/old/0/2")},
                {JournalStep::Kind::kMove, n("TempUpdate/files/A/a"), n("A/a")},
            }));
}

// A link that is itself a removal item, or stands where a package file
// goes, is replaced or removed as a link: what it points to stays.
TEST_F(UpdatePlanTest, ALinkThatIsTheItemItselfGoesAsALink) {
  Prepare({{"keep.txt", "k"}}, {{"to-file", "now a file"}});
  std::string reason;
  if (!testing_support::MakeLink(*base_ / "outside", Install() + "/ext", true, &reason) ||
      !testing_support::MakeLink(*base_ / "outside/keep.txt", Install() + "/lnk", false, &reason) ||
      !testing_support::MakeLink(*base_ / "outside/keep.txt", Install() + "/to-file", false,
                                 &reason)) {
    GTEST_SKIP() << "links cannot be made here: " << reason;
  }
  ASSERT_TRUE(Plan("/ext/*:/lnk")) << refusal_.reason.Describe();
  ASSERT_EQ(plan_.removals.size(), 2u);
  EXPECT_EQ(plan_.removals[0].kind, PlannedRemoval::Kind::kLink);
  EXPECT_EQ(plan_.removals[1].kind, PlannedRemoval::Kind::kLink);

  ApplyResult result = ApplyUpdatePlan(plan_, staging_);

  EXPECT_EQ(result.applied, Applied::kComplete) << result.failures[0].Describe();
  EXPECT_EQ(Installed(), (Snapshot{{"keep.txt", "k"}, {"to-file", "now a file"}}));
  EXPECT_EQ(platform::GetPathKind(Install() + NativeSeparators("/to-file")),
            platform::PathKind::kFile);
  EXPECT_EQ(Outside(), (Snapshot{{"keep.txt", "outside"}}));
}

// A change that fails part way undoes every change made before it, last
// first: the installation is exactly as it was, and the failure is named.
// When the undoing fails as well, what could not be undone is named too,
// and the journal stays for the next updater.
TEST_F(UpdatePlanTest, AFailedChangeUndoesEveryChangeBeforeIt) {
  using platform::faults::Op;
  struct Case {
    const char* label;
    Op op;
    int at;
    bool repeat;
    Applied applied;
    std::pair<std::string, std::string> failure;  // operation, path below inst
    FailedChange change;
  };
  const std::string journal = "TempUpdate/Update.journal";
  const std::vector<Case> cases = {
      {"the first move",
       Op::kMoveFile,
       1,
       false,
       Applied::kRestored,
       {"move aside", "Old"},
       FailedChange::kMoveAside},
      {"a file moved in",
       Op::kMoveFile,
       4,
       false,
       Applied::kRestored,
       {"install", "A/a"},
       FailedChange::kInstallFile},
      {"the last move",
       Op::kMoveFile,
       6,
       false,
       Applied::kRestored,
       {"install", "top"},
       FailedChange::kInstallFile},
      {"a folder made (the staging folder's old/ and old/0/ are made first)",
       Op::kCreateFolder,
       4,
       false,
       Applied::kRestored,
       {"create folder", "Screens/[1] S"},
       FailedChange::kCreateFolder},
      {"the flush before the commit",
       Op::kFlush,
       3,
       false,
       Applied::kRestored,
       {"flush", ""},
       FailedChange::kMakeDurable},
      {"the commit",
       Op::kWrite,
       2,
       false,
       Applied::kRestored,
       {"write", journal},
       FailedChange::kMakeDurable},
      {"the journal",
       Op::kWrite,
       1,
       false,
       Applied::kNothingChanged,
       {"write", journal},
       FailedChange::kWriteJournal},
      {"a move, and every move after it",
       Op::kMoveFile,
       4,
       true,
       Applied::kNotRestored,
       {"install", "A/a"},
       FailedChange::kInstallFile},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    Fresh();
    Prepare({{"A/a", "old a"}, {"A/kept", "k"}, {"Old/x", "x"}, {"keep", "k"}},
            {{"A/a", "new a"}, {"A/B/b", "b"}, {"Screens/[1] S/s", "s"}, {"top", "t"}});
    ASSERT_TRUE(Plan("/Old/*", 1));
    const Snapshot before = Installed();
    platform::faults::FailAt(row.op, row.at, kNoSpace, row.repeat);

    ApplyResult result = ApplyUpdatePlan(plan_, staging_);
    platform::faults::Reset();

    EXPECT_EQ(result.applied, row.applied);
    EXPECT_EQ(result.failedChange, row.change);
    ASSERT_FALSE(result.failures.empty());
    const platform::OsError& first = result.failures.front();
    EXPECT_EQ(first.operation, row.failure.first);
    EXPECT_EQ(first.path, row.failure.second.empty() ? Install()
                                                     : Install() + platform::kPathSeparatorText +
                                                           NativeSeparators(row.failure.second));
    EXPECT_EQ(first.code, kNoSpace);
    if (row.applied == Applied::kNotRestored) {
      EXPECT_GT(result.failures.size(), 1u);
      for (size_t i = 1; i < result.failures.size(); ++i)
        EXPECT_EQ(result.failures[i].operation, "restore");
      EXPECT_NE(Installed(), before);
      EXPECT_TRUE(testing_support::FileExists(staging_.journal));
    } else {
      EXPECT_EQ(result.failures.size(), 1u);
      EXPECT_EQ(Installed(), before);
    }
    EXPECT_EQ(Outside(), (Snapshot{{"keep.txt", "outside"}}));
  }
}

// A stop asked for between two changes undoes the changes made so far.
TEST_F(UpdatePlanTest, AStopBetweenTwoChangesUndoesTheChangesMade) {
  Prepare({{"A/a", "old a"}, {"Old/x", "x"}}, {{"A/a", "new a"}, {"B/b", "b"}, {"top", "t"}});
  ASSERT_TRUE(Plan("/Old/*"));
  const Snapshot before = Installed();
  int asked = 0;

  std::vector<std::pair<uint64_t, uint64_t>> undoing;
  ApplyResult result = ApplyUpdatePlan(
      plan_, staging_, {}, [&] { return ++asked == 4; },
      [&](uint64_t undone, uint64_t total) { undoing.emplace_back(undone, total); });

  EXPECT_EQ(result.applied, Applied::kRestored);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.failedChange, FailedChange::kNone);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(Installed(), before);
  // The three changes made are undone one by one, and told so from none on.
  EXPECT_EQ(undoing, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

// A stop asked for while a large package is planned or checked is seen
// between two entries, not only once the whole plan is made: the planning
// ends refused for the stop with no plan left, the checks end marked as
// stopped, and nothing changes.
TEST_F(UpdatePlanTest, AStopEndsPlanningAndTheChecksBetweenTwoEntries) {
  Prepare({{"A/a1", "old"}, {"A/a2", "old"}},
          {{"A/a1", "new"}, {"A/a2", "new"}, {"B/b1", "b"}, {"B/b2", "c"}});
  const Snapshot before = Installed();
  int asked = 0;
  auto stopAtTheSecond = [&asked] { return ++asked >= 2; };
  EXPECT_FALSE(
      MakeUpdatePlan(tree_, Install(), std::string(), 0, &plan_, &refusal_, stopAtTheSecond));
  EXPECT_EQ(refusal_.cause, PlanCause::kStopped);
  EXPECT_TRUE(plan_.files.empty());

  ASSERT_TRUE(Plan(std::string()));
  asked = 0;
  const PreflightResult stopped = PreflightUpdate(plan_, staging_, stopAtTheSecond);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(asked, 2) << "the checks go on after the stop";
  const PreflightResult whole = PreflightUpdate(plan_, staging_, [] { return false; });
  EXPECT_FALSE(whole.stopped);
  EXPECT_TRUE(whole.Passed());
  EXPECT_EQ(Installed(), before);
}

TEST_F(UpdatePlanTest, AReplacedFileKeepsTheModeBitsOfTheFileItReplaces) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files carry no mode bits";
#else
  Prepare({{"driver/installer.sh", "#!/bin/sh\n"}, {"data/private", "p"}},
          {{"driver/installer.sh", "#!/bin/sh\necho new\n"},
           {"data/private", "new p"},
           {"data/fresh", "f"}});
  const std::string script = Install() + "/driver/installer.sh";
  const std::string secret = Install() + "/data/private";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_TRUE(Plan(""));

  ASSERT_EQ(ApplyUpdatePlan(plan_, staging_).applied, Applied::kComplete);

  auto mode = [](const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  EXPECT_EQ(ReadFile(script), "#!/bin/sh\necho new\n");
  EXPECT_EQ(mode(script), 0755u);
  EXPECT_EQ(mode(secret), 0600u);
#endif
}

// Over an installation of many files the modes cost a few calls per
// folder, not several per file: the plan's look-up gave each replaced
// file's mode, the staged files' shared mode is read once, and only the
// staged file whose mode differs is changed.
TEST_F(UpdatePlanTest, ModesAreKeptWithOneReadPerFolderAndAChangeWhereTheyDiffer) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files carry no mode bits";
#else
  std::vector<Entry> installed;
  std::vector<Entry> package;
  for (int i = 0; i < 20; ++i) {
    installed.push_back({"data/file" + std::to_string(i), "old"});
    package.push_back({"data/file" + std::to_string(i), "new"});
  }
  Prepare(installed, package);
  auto mode = [](const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  const std::string data = Install() + "/data/";
  const mode_t usual = mode(data + "file0");
  ASSERT_EQ(mode(staging_.tree + "/data/file0"), usual) << "the test needs equal modes";
  const mode_t odd = usual == 0750 ? 0700 : 0750;
  ASSERT_EQ(chmod((data + "file7").c_str(), odd), 0);
  ASSERT_TRUE(Plan(""));

  platform::faults::Watch({platform::faults::Op::kFileMode});
  ASSERT_EQ(ApplyUpdatePlan(plan_, staging_).applied, Applied::kComplete);
  EXPECT_EQ(platform::faults::WatchedCalls(), 2) << "one read for the folder, one change";
  for (int i = 0; i < 20; ++i) {
    const std::string file = data + "file" + std::to_string(i);
    EXPECT_EQ(ReadFile(file), "new") << file;
    EXPECT_EQ(mode(file), i == 7 ? odd : usual) << file;
  }
#endif
}

// 100,000 nested folders: the plan refuses the paths the system cannot
// take, and no walk runs out of stack on the way. The folders' long names
// reach the system's limit within a few hundred levels on either system.
TEST_F(UpdatePlanTest, ADeepTreeIsRefusedWithoutExhaustingTheStack) {
  Prepare({}, {});
  std::vector<FileRecord> records =
      testing_support::NestedFolderRecords(100000, "f", std::string(200, 'd'));
  const std::string table = *base_ / "deep.bin";
  testing_support::WriteBytes(table, EncodeFileTable(records));
  tree_ = ReadFileTree(table);

  EXPECT_FALSE(Plan("", 1));
  EXPECT_EQ(refusal_.cause, PlanCause::kPathTooLong) << refusal_.reason.Describe();
  EXPECT_GT(refusal_.longestPath, 0u);
  EXPECT_TRUE(Installed().empty());
}

}  // namespace
