#include "update/update_worker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/thread.h"
#include "status/update_status.h"
#include "tests/support/installation.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "update/removal_list.h"

namespace {

using testing_support::Entry;
using testing_support::MakeTree;
using testing_support::SnapshotTree;
using testing_support::TempDir;
using testing_support::WriteFile;

using Snapshot = std::map<std::string, std::string>;

#ifdef _WIN32
constexpr int kNoSpace = 112;  // ERROR_DISK_FULL
#else
constexpr int kNoSpace = ENOSPC;
#endif

// "/" turned into the platform's separator, for removal lists.
std::string Native(std::string text) {
  for (char& c : text) {
    if (c == '/')
      c = platform::kPathSeparator;
  }
  return text;
}

enum class Damage { kNone, kPayloadCheck };

// An updater carrying the package made of `entries` (paths ending in "/" are
// folders), which the resource lookups read while the result lives.
std::unique_ptr<testing_support::ScopedPackage> BuildUpdater(const TempDir& scratch,
                                                             const std::vector<Entry>& entries,
                                                             Damage damage = Damage::kNone) {
  testing_support::PackageDescription description;
  for (const Entry& entry : entries) {
    if (entry.path.back() == '/') {
      description.folders.push_back(entry.path.substr(0, entry.path.size() - 1));
    } else {
      description.files.emplace_back(entry.path, entry.content);
    }
  }
  testing_support::PackageResources resources =
      testing_support::CompressParts(testing_support::BuildPackageParts(description));
  if (damage == Damage::kPayloadCheck) {
    // The stored check value of the content no longer matches it.
    std::vector<unsigned char>& payload = *resources.payload;
    payload[payload.size() - 8] ^= 0x5a;
  }
  return std::make_unique<testing_support::ScopedPackage>(scratch / "updater.exe", resources);
}

class UpdateWorkerTest : public testing::Test {
 protected:
  void SetUp() override {
    Status().Reset();
    platform::SetMessageBoxHandler([this](const std::string& text) { messages_.push_back(text); });
    platform::SetShellHandler([this](const std::string& file, const std::string& folder) {
      launches_.push_back({file, folder});
      return true;
    });
  }
  void TearDown() override {
    SetUpdateStepObserver(nullptr);
    platform::faults::Reset();
    platform::SetMessageBoxHandler(nullptr);
    platform::SetShellHandler(nullptr);
    platform::SetResourceModule(std::string());
    Status().Reset();
  }

  // Sets the status block up as the wizard does before it starts the worker.
  void PrepareUpdate(const std::string& installPath, const std::string& removalList = std::string(),
                     int screenPathMode = 0, int runInstaller = 0) {
    Status().Reset();
    Status().installPath = installPath;
    Status().removalList = removalList;
    Status().screenPathMode = screenPathMode;
    Status().runInstaller = runInstaller;
    Status().PublishState(WizardState::kUpdateStarted);
  }

  std::vector<std::string> messages_;
  std::vector<std::pair<std::string, std::string>> launches_;
};

enum class Fault { kNone, kDamagedPayload, kDiskFullAtOnce, kDiskFullWhileStaging };

struct WorkerCase {
  const char* label;
  std::vector<Entry> package;
  std::vector<Entry> before;
  std::string removalList;  // "/" stands for the platform's separator
  int screenPathMode;
  Fault fault;
  std::vector<std::string> readOnly;
  // The installation afterwards; empty: exactly as it was before.
  Snapshot expected;
  // The report's summary; empty for an update in which everything worked.
  std::string summary;
};

// Whole updates, from the package resources to the finished installation.
TEST_F(UpdateWorkerTest, AppliesPackagesToInstallations) {
  const std::string kUnpackFailed =
      "Update failed: the update package could not be unpacked; nothing was changed";
  const std::string kDamaged = "Update failed: the update package is damaged; nothing was changed";
  const std::vector<WorkerCase> cases = {
      {"nested folders, top-level files, a replaced file, a list of several removals",
       {{"top.txt", "top"}, {"A/a1", "new a1"}, {"A/B/b1", "b1"}, {"A/B/C/c1", "c1"}},
       {{"A/a1", "old a1, longer"},
        {"Old/x", "x"},
        {"Old/Deep/y", "y"},
        {"stale.dll", "s"},
        {"keep.txt", "k"}},
       "/Old/*:/stale.dll",
       0,
       Fault::kNone,
       {},
       {{"top.txt", "top"},
        {"keep.txt", "k"},
        {"A/", ""},
        {"A/a1", "new a1"},
        {"A/B/", ""},
        {"A/B/b1", "b1"},
        {"A/B/C/", ""},
        {"A/B/C/c1", "c1"}},
       ""},
      {"a folder named root, a removal list of one item",
       {{"root/r.txt", "r"}, {"A/root/x", "x"}},
       {{"Docs/d1", "d1"}, {"Docs/Sub/d2", "d2"}, {"Docs2/keep", "k"}},
       "Docs/*",
       0,
       Fault::kNone,
       {},
       {{"r.txt", "r"}, {"A/", ""}, {"A/x", "x"}, {"Docs2/", ""}, {"Docs2/keep", "k"}},
       ""},
      {"screen files by bracket tag",
       {{"Screens/[12] Old/s1", "s1"}, {"System/Screens/[20] Sys/s2", "s2"}},
       {{"Screens/[12] New/", ""}, {"System/Screens/[20] Existing/", ""}},
       "",
       1,
       Fault::kNone,
       {},
       {{"Screens/", ""},
        {"Screens/[12] New/", ""},
        {"Screens/[12] New/s1", "s1"},
        {"System/", ""},
        {"System/Screens/", ""},
        {"System/Screens/[20] Existing/", ""},
        {"System/Screens/[20] Existing/s2", "s2"}},
       ""},
      {"screen files by name",
       {{"Screens/[12] Old/s1", "s1"}},
       {{"Screens/[12] New/", ""}},
       "",
       0,
       Fault::kNone,
       {},
       {{"Screens/", ""},
        {"Screens/[12] New/", ""},
        {"Screens/[12] Old/", ""},
        {"Screens/[12] Old/s1", "s1"}},
       ""},
      {"a staging folder left by an interrupted update is used and removed",
       {{"A/a", "new a"}},
       {{"TempUpdate/A/stray", "not in the package"}, {"TempUpdate/Gone/stray", "nor this"}},
       "",
       0,
       Fault::kNone,
       {},
       {{"A/", ""}, {"A/a", "new a"}},
       ""},
      {"a read-only target is left and reported",
       {{"A/locked.dll", "new locked"}, {"A/open.dll", "new open"}},
       {{"A/locked.dll", "old locked"}, {"A/open.dll", "old open"}},
       "",
       0,
       Fault::kNone,
       {"A/locked.dll"},
       {{"A/", ""}, {"A/locked.dll", "old locked"}, {"A/open.dll", "new open"}},
       "Update failed: 1 file could not be installed"},
      {"a damaged payload changes nothing, not even by the removal list",
       {{"A/a", "new a"}, {"b", "b"}},
       {{"A/a", "old a"}, {"Old/x", "x"}},
       "/Old/*:/A/a",
       0,
       Fault::kDamagedPayload,
       {},
       {},
       kDamaged},
      {"a full disk from the first write on changes nothing",
       {{"A/a", "new a"}},
       {{"A/a", "old a"}, {"Old/x", "x"}},
       "/Old/*",
       0,
       Fault::kDiskFullAtOnce,
       {},
       {},
       kUnpackFailed},
      {"a full disk while the files are staged changes nothing",
       {{"A/a", "new a"}, {"A/big", std::string(300000, 'b')}, {"c", "c"}},
       {{"A/a", "old a"}, {"c", "old c"}, {"Old/x", "x"}},
       "/Old/*",
       0,
       Fault::kDiskFullWhileStaging,
       {},
       {},
       kUnpackFailed},
  };
  for (const WorkerCase& row : cases) {
    SCOPED_TRACE(row.label);
    TempDir scratch;
    TempDir install;
    MakeTree(install.path(), row.before);
    for (const std::string& path : row.readOnly) {
      ASSERT_TRUE(platform::SetReadOnly(install / path, true));
    }
    const Snapshot before = SnapshotTree(install.path());
    const Damage damage =
        row.fault == Fault::kDamagedPayload ? Damage::kPayloadCheck : Damage::kNone;
    auto updater = BuildUpdater(scratch, row.package, damage);
    PrepareUpdate(install.path(), Native(row.removalList), row.screenPathMode);
    if (row.fault == Fault::kDiskFullAtOnce) {
      platform::faults::FailAt(platform::faults::Op::kWrite, 1, kNoSpace, true);
    }
    if (row.fault == Fault::kDiskFullWhileStaging) {
      SetUpdateStepObserver([] {
        if (Status().Phase() == UpdatePhase::kExtractPayload &&
            Status().phaseProgress.load() == 0) {
          platform::faults::FailAt(platform::faults::Op::kWrite, 1, kNoSpace, true);
        }
      });
    }

    EXPECT_EQ(UpdateThreadProc(nullptr), 0u);
    SetUpdateStepObserver(nullptr);
    platform::faults::Reset();

    EXPECT_EQ(Status().ObserveState(), WizardState::kFinished);
    EXPECT_EQ(SnapshotTree(install.path()), row.expected.empty() ? before : row.expected);
    EXPECT_EQ(Status().report.summary, row.summary);
    EXPECT_EQ(Status().report.Succeeded(), row.summary.empty());
    EXPECT_EQ(Status().report.outcome, row.summary.empty()       ? UpdateOutcome::kUpdated
                                       : row.summary == kDamaged ? UpdateOutcome::kPackageDamaged
                                                                 : UpdateOutcome::kFailed);
    for (const platform::OsError& failure : Status().report.failures) {
      EXPECT_FALSE(failure.operation.empty());
      EXPECT_TRUE(failure.code != 0 || !failure.detail.empty()) << failure.Describe();
    }
    for (const std::string& path : row.readOnly)
      platform::SetReadOnly(install / path, false);
  }
}

// The values of state, phase and progress after every store the worker
// makes: what the dialog's timer can see.
struct Step {
  WizardState state;
  UpdatePhase phase;
  uint32_t progress;
  bool oldItemPresent;
};

TEST_F(UpdateWorkerTest, TimerSeesStatesPhasesAndProgressInOrder) {
  TempDir scratch;
  TempDir install;
  MakeTree(install.path(), {{"Old/x", "x"}});
  // Top level ".", "..", A; in A ".", "..", f, g; then h: 8 records.
  auto updater = BuildUpdater(scratch, {{"A/f", "f"}, {"A/g", std::string(5000, 'g')}, {"h", "h"}});
  PrepareUpdate(install.path(), Native("/Old/*"));
  std::vector<Step> steps;
  const std::string oldItem = install / "Old";
  SetUpdateStepObserver([&] {
    steps.push_back({Status().ObserveState(), Status().Phase(), Status().phaseProgress.load(),
                     testing_support::FolderExists(oldItem)});
  });

  platform::ThreadHandle worker = platform::StartThread(UpdateThreadProc, nullptr);
  ASSERT_NE(worker, nullptr);
  ASSERT_TRUE(platform::WaitForThread(worker, 60000));
  platform::CloseThreadHandle(worker);

  const uint32_t step = 1000 / 8;
  ASSERT_EQ(Status().recordCount, 8u);
  auto firstWith = [&](UpdatePhase phase) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].phase == phase)
        return i;
    }
    return steps.size();
  };
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().state, WizardState::kExtracting);
  EXPECT_EQ(steps.front().phase, UpdatePhase::kNotStarted);
  for (uint32_t phase = 1; phase <= 8; ++phase)
    ASSERT_LT(firstWith(static_cast<UpdatePhase>(phase)), steps.size());
  for (size_t i = 1; i < steps.size(); ++i)
    EXPECT_GE(steps[i].phase, steps[i - 1].phase);
  // 8 until phase 7 has begun, then 10, then 11 once everything is done.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].phase < UpdatePhase::kInstall) {
      EXPECT_EQ(steps[i].state, WizardState::kExtracting);
    }
    if (i > 0) {
      EXPECT_GE(steps[i].state, steps[i - 1].state);
    }
  }
  for (const Step& seen : steps) {
    if (seen.state == WizardState::kInstalling) {
      EXPECT_EQ(seen.phase, UpdatePhase::kInstall);
      break;
    }
  }
  // The progress each phase ended with, seen as the next phase's number is
  // stored and before its reset: the table's 8 records and the final read
  // in phase 3, a node each in phases 6 and 7.
  EXPECT_EQ(steps[firstWith(UpdatePhase::kSpillPayload)].progress, 9 * step);
  EXPECT_EQ(steps[firstWith(UpdatePhase::kInstall)].progress, 8 * step);
  EXPECT_EQ(steps[firstWith(UpdatePhase::kCleanUp)].progress, 8 * step);
  // Phase 5 ends a little above 1000: the payload holds a header per file.
  EXPECT_GE(steps[firstWith(UpdatePhase::kExtractPayload)].progress, 1000u);
  EXPECT_LT(steps[firstWith(UpdatePhase::kExtractPayload)].progress, 1010u);
  // The removal list is applied after the package is staged, before phase 7.
  EXPECT_TRUE(steps[firstWith(UpdatePhase::kExtractPayload)].oldItemPresent);
  EXPECT_FALSE(steps[firstWith(UpdatePhase::kInstall)].oldItemPresent);
  EXPECT_EQ(steps.back().state, WizardState::kFinished);
  EXPECT_EQ(steps.back().phase, UpdatePhase::kCleanUp);
  EXPECT_EQ(steps.back().progress, 0u);
  EXPECT_EQ(SnapshotTree(install.path()),
            (Snapshot{{"A/", ""}, {"A/f", "f"}, {"A/g", std::string(5000, 'g')}, {"h", "h"}}));
  EXPECT_TRUE(Status().report.Succeeded());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(UpdateWorkerTest, FailedUpdateSkipsInstallingStateAndPublishesItsReportWithState11) {
  TempDir scratch;
  TempDir install;
  auto updater = BuildUpdater(scratch, {{"a", "a"}}, Damage::kPayloadCheck);
  PrepareUpdate(install.path());
  std::vector<Step> steps;
  std::string summaryAtFinish;
  SetUpdateStepObserver([&] {
    steps.push_back(
        {Status().ObserveState(), Status().Phase(), Status().phaseProgress.load(), false});
    if (Status().ObserveState() == WizardState::kFinished)
      summaryAtFinish = Status().report.summary;
  });

  UpdateThreadProc(nullptr);

  for (const Step& seen : steps)
    EXPECT_NE(seen.state, WizardState::kInstalling);
  for (const Step& seen : steps)
    EXPECT_NE(seen.phase, UpdatePhase::kInstall);
  EXPECT_EQ(steps.back().state, WizardState::kFinished);
  EXPECT_EQ(steps.back().phase, UpdatePhase::kCleanUp);
  EXPECT_FALSE(summaryAtFinish.empty());
  ASSERT_FALSE(Status().report.failures.empty());
  EXPECT_EQ(Status().report.failures[0].operation, "decompress");
  EXPECT_TRUE(SnapshotTree(install.path()).empty());
}

TEST_F(UpdateWorkerTest, RefusesAnInstallationFolderThatIsNoFolder) {
  TempDir scratch;
  auto updater = BuildUpdater(scratch, {{"a", "a"}});
  for (const std::string& installPath : {std::string(), Native("/"), std::string("C:"),
                                         std::string("c:") + platform::kPathSeparator}) {
    SCOPED_TRACE("'" + installPath + "'");
    PrepareUpdate(installPath, Native("/Old/*"), 0, 1);
    UpdateThreadProc(nullptr);
    EXPECT_EQ(Status().ObserveState(), WizardState::kFinished);
    EXPECT_FALSE(Status().report.Succeeded());
    EXPECT_EQ(Status().report.outcome, UpdateOutcome::kWrongInstallation);
    EXPECT_EQ(Status().report.summary.rfind("Update failed: ", 0), 0u);
    EXPECT_EQ(Status().removalList, Native("/Old/*"));
  }
  EXPECT_TRUE(launches_.empty());
}

#ifdef _WIN32
constexpr const char kScript[] = "driver/installer.bat";
#else
constexpr const char kScript[] = "driver/installer.sh";
#endif

struct LaunchCase {
  const char* label;
  int runInstaller;
  bool scriptPresent;
  bool damaged;
  bool launched;
};

TEST_F(UpdateWorkerTest, LaunchesTheInstallerScriptOnlyWhenAskedAndPresent) {
  const std::vector<LaunchCase> cases = {
      {"asked, present", 1, true, false, true},
      {"asked, script missing", 1, false, false, false},
      {"runInstaller 2", 2, true, false, false},
      {"runInstaller 0", 0, true, false, false},
      {"asked, but the package was damaged", 1, true, true, false},
  };
  for (const LaunchCase& row : cases) {
    SCOPED_TRACE(row.label);
    TempDir scratch;
    TempDir install;
    if (row.scriptPresent)
      WriteFile(install / kScript, "echo driver\n");
    auto updater =
        BuildUpdater(scratch, {{"a", "a"}}, row.damaged ? Damage::kPayloadCheck : Damage::kNone);
    PrepareUpdate(install.path(), "", 0, row.runInstaller);
    WizardState stateAtLaunch = WizardState::kNone;
    launches_.clear();
    platform::SetShellHandler([&](const std::string& file, const std::string& folder) {
      stateAtLaunch = Status().ObserveState();
      launches_.push_back({file, folder});
      return true;
    });

    UpdateThreadProc(nullptr);

    if (!row.launched) {
      EXPECT_TRUE(launches_.empty());
      continue;
    }
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(launches_[0].first, install / kScript);
    EXPECT_EQ(launches_[0].second, install.path());
    EXPECT_EQ(stateAtLaunch, WizardState::kFinished);
  }
}

struct RemovalCase {
  const char* label;
  std::string list;  // "/" stands for the platform's separator
  size_t failed;
  std::vector<std::string> gone;  // below the test folder
  std::string listAfter;
};

// Removal lists against an installation "inst" that has neighbours, some of
// which a careless join would reach.
TEST(RemovalList, SplitsJoinsAndRefusesItemsThatLeaveTheInstallation) {
  const std::vector<Entry> fixture = {{"inst/Old/x", "x"},     {"inst/Old/Deep/y", "y"},
                                      {"inst/stale.dll", "s"}, {"inst/keep.txt", "k"},
                                      {"inst/Docs/d", "d"},    {"inst/TempUpdate/staged", "t"},
                                      {"outside.txt", "o"},    {"instsibling.txt", "n"}};
  const std::vector<RemovalCase> cases = {
      {"empty list", "", 0, {}, ""},
      {"several items", "/Old/*:/stale.dll", 0, {"inst/Old/", "inst/stale.dll"}, "/stale.dll"},
      {"one item joined with a separator", "Old/*", 0, {"inst/Old/"}, "Old/*"},
      {"items written with the other system's separator name the same places",
       "\\Old\\*:/stale.dll",
       0,
       {"inst/Old/", "inst/stale.dll"},
       "/stale.dll"},
      {"a missing item is no failure", "/gone.dll:/stale.dll", 0, {"inst/stale.dll"}, "/stale.dll"},
      {"a '..' level is refused, the rest applied",
       "/../outside.txt:/stale.dll",
       1,
       {"inst/stale.dll"},
       "/stale.dll"},
      {"one item with '..' is refused", "Old/../../outside.txt", 1, {}, "Old/../../outside.txt"},
      {"an item of several without its separator names a neighbour",
       "sibling.txt:/stale.dll",
       1,
       {"inst/stale.dll"},
       "/stale.dll"},
      {"the staging folder is refused", "/TempUpdate/*:/Docs/*", 1, {"inst/Docs/"}, "/Docs/*"},
      {"the whole installation spares the staging folder; an empty last item is nothing",
       "/*:",
       0,
       {"inst/Old/", "inst/stale.dll", "inst/keep.txt", "inst/Docs/"},
       ""},
  };
  for (const RemovalCase& row : cases) {
    SCOPED_TRACE(row.label);
    TempDir base;
    MakeTree(base.path(), fixture);
    Snapshot expected = SnapshotTree(base.path());
    for (const std::string& gone : row.gone) {
      for (auto it = expected.begin(); it != expected.end();) {
        it = it->first.rfind(gone, 0) == 0 ? expected.erase(it) : std::next(it);
      }
    }
    std::string list = Native(row.list);
    std::vector<platform::OsError> failures;

    size_t failed = ApplyRemovalList(list, base / "inst", &failures);

    EXPECT_EQ(failed, row.failed);
    EXPECT_EQ(failures.size(), row.failed);
    EXPECT_EQ(SnapshotTree(base.path()), expected);
    EXPECT_EQ(list, Native(row.listAfter));
  }
}

}  // namespace
