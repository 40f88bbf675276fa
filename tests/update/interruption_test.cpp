// An update interrupted at each of its calls that can change the disk, in
// turn: killed there, or meeting a full disk or an I/O error there. After
// each, the next updater that opens the installation must find it exactly
// old or exactly new (names, contents, modes; no file damaged), must accept
// it, and a further run must complete the update. Each run is a process of
// its own (update_kill_runner), so that a kill is a real one.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "status/update_outcome.h"
#include "tests/support/installation.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "update/recovery.h"

namespace {

using testing_support::Entry;
using testing_support::MarkerHeader;
using testing_support::NativeSeparators;
using testing_support::TempDir;

using Snapshot = std::map<std::string, std::string>;

// The installation before: version 5, with a script that must stay
// executable, items the removal list takes, and a tagged Screens folder.
std::vector<Entry> OldInstallation() {
  return {{"system/system.configuration", MarkerHeader(5) + "old configuration"},
          {"data/Sorrelmead.mdb", "database"},
          {"channels/news.chn", "news"},
          {"quillmar4.exe", "program 5"},
          {"Screens/[12] Order entry/order.scr", "old order screen"},
          {"driver/installer.sh", "#!/bin/sh\necho old\n"},
          {"Docs/manual.txt", "manual"},
          {"Docs/Deep/more.txt", "more"},
          {"stale.dll", "stale"},
          {"A/keep.txt", "kept"},
          {"Tools/tools.cfg", "old tools"},
          {"Tools/bin/tool.exe", "old tool"}};
}

// The update to version 6: the version marker and the program replaced, a
// screen placed by its tag and a tagged folder made, a folder that comes
// whole, a file added to a folder that stays, the script replaced, and
// folders that take their installed folders' places whole (system, driver,
// and Tools with a folder inside it and a file it adds).
std::vector<std::pair<std::string, std::string>> PackageFiles() {
  return {{"system/system.configuration", MarkerHeader(6) + "new configuration"},
          {"quillmar4.exe", "program 6"},
          {"Screens/[12] Order/order.scr", "new order screen"},
          {"Screens/[13] Reports/monthly.scr", "monthly"},
          {"NewFolder/sub/x.txt", "x"},
          {"A/added.txt", "added"},
          {"driver/installer.sh", "#!/bin/sh\necho new\n"},
          {"Tools/tools.cfg", "new tools"},
          {"Tools/bin/tool.exe", "new tool"},
          {"Tools/bin/added.dll", "added"}};
}

struct RunnerResult {
  bool ended = false;  // the process ended by itself and printed its line
  bool accepted = false;
  int outcome = -1;
  int calls = 0;
};

std::string RunnerPath() {
  std::string self = platform::ExecutablePath();
  std::string path =
      self.substr(0, self.find_last_of(platform::kPathSeparator) + 1) + "update_kill_runner";
#ifdef _WIN32
  path += ".exe";
#endif
  return path;
}

// What one kind of interruption did over all its points.
struct Tally {
  int points = 0;
  int old = 0;
  int updated = 0;
  int mixed = 0;
  int damaged = 0;
  int stuck = 0;
};

class InterruptionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempDir();
    testing_support::PackageDescription description;
    description.settings.requiredVersion = 5;
    description.settings.validatePath = 1;
    description.settings.scanDrives = 0;
    description.settings.screenPathMode = 1;
    description.settings.removalList = NativeSeparators("/Docs/*:/stale.dll");
    description.files = PackageFiles();
    package_ = new std::string(*scratch_ / "updater.exe");
    testing_support::WritePackageExecutable(
        *package_, testing_support::CompressParts(testing_support::BuildPackageParts(description)));
  }

  static void TearDownTestSuite() {
    delete package_;
    delete scratch_;
  }

  void SetUp() override {
    const std::string install = MakeOld("reference");
    oldTree_ = testing_support::SnapshotTreeWithModes(install);
    const RunnerResult run = Start(install, "update");
    ASSERT_TRUE(run.ended && run.accepted);
    ASSERT_EQ(run.outcome, static_cast<int>(UpdateOutcome::kUpdated));
    newTree_ = testing_support::SnapshotTreeWithModes(install);
    // The update did what it says: the new marker, the screen in the folder
    // its tag names, the removals gone.
    ASSERT_EQ(testing_support::ReadFile(install + NativeSeparators("/system/system.configuration")),
              MarkerHeader(6) + "new configuration");
    ASSERT_EQ(testing_support::ReadFile(install +
                                        NativeSeparators("/Screens/[12] Order entry/order.scr")),
              "new order screen");
    ASSERT_FALSE(testing_support::FolderExists(install + NativeSeparators("/Docs")));
  }

  // A fresh copy of the old installation.
  std::string MakeOld(const std::string& name) {
    const std::string install = *scratch_ / (name + std::to_string(++made_));
    testing_support::MakeTree(install, OldInstallation());
#ifndef _WIN32
    chmod((install + "/driver/installer.sh").c_str(), 0755);
#endif
    return install;
  }

  static RunnerResult Start(const std::string& install, const std::string& mode, int n = 0) {
    platform::ProcessResult result;
    platform::OsError error;
    RunnerResult run;
    if (!platform::RunProcess({RunnerPath(), *package_, install, mode, std::to_string(n)}, &result,
                              &error)) {
      ADD_FAILURE() << error.Describe();
      return run;
    }
    int accepted = 0;
    run.ended = result.exitStatus == 0 &&
                std::sscanf(result.output.c_str(), "accepted %d outcome %d calls %d", &accepted,
                            &run.outcome, &run.calls) == 3;
    run.accepted = accepted != 0;
    return run;
  }

  // The tree without the staging folder: what the installation is, while
  // a staging folder may still wait to be removed.
  static Snapshot WithoutStaging(Snapshot tree) {
    for (auto it = tree.begin(); it != tree.end();)
      it = it->first.rfind("TempUpdate", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
  }

  // After an interrupted run: what the next updater finds once it has
  // opened the installation, and whether a further run completes the update.
  void Judge(const std::string& label, int n, const std::string& install, Tally* tally) {
    SCOPED_TRACE(label + " at call " + std::to_string(n));
    ++tally->points;
    const RunnerResult settle = Start(install, "settle");
    ASSERT_TRUE(settle.ended);
    const Snapshot found = testing_support::SnapshotTreeWithModes(install);
    if (found == oldTree_) {
      ++tally->old;
    } else if (found == newTree_) {
      ++tally->updated;
    } else {
      ++tally->mixed;
      std::string differences;
      for (const auto& [path, content] : found) {
        if (oldTree_.count(path) == 0 && newTree_.count(path) == 0)
          differences += " +" + path;
      }
      for (const auto& [path, content] : oldTree_) {
        if (found.count(path) == 0 && newTree_.count(path) == 0)
          differences += " -" + path;
      }
      ADD_FAILURE() << "the installation is neither old nor new:" << differences;
      for (const auto& [path, content] : found) {
        auto before = oldTree_.find(path);
        auto after = newTree_.find(path);
        if ((before == oldTree_.end() || before->second != content) &&
            (after == newTree_.end() || after->second != content)) {
          ++tally->damaged;
          ADD_FAILURE() << "damaged or foreign: " << path;
        }
      }
    }
    if (!settle.accepted && found != newTree_) {
      ++tally->stuck;
      ADD_FAILURE() << "the next updater refuses the installation";
    }
    const RunnerResult again = Start(install, "update");
    if (testing_support::SnapshotTreeWithModes(install) != newTree_) {
      ++tally->stuck;
      ADD_FAILURE() << "a further run did not complete the update (outcome " << again.outcome
                    << ")";
    }
  }

  // The run that met the fault said what it left: an update that reports
  // success left the new tree, one that reports that nothing changed or that
  // all was restored left the old one, and one that could not restore left
  // its journal.
  void CheckReport(const RunnerResult& run, const std::string& install) {
    ASSERT_TRUE(run.ended);
    const Snapshot left = WithoutStaging(testing_support::SnapshotTreeWithModes(install));
    switch (static_cast<UpdateOutcome>(run.outcome)) {
      case UpdateOutcome::kUpdated:
        EXPECT_EQ(left, WithoutStaging(newTree_));
        break;
      case UpdateOutcome::kNotRestored:
        EXPECT_TRUE(
            testing_support::FileExists(install + NativeSeparators("/TempUpdate/Update.journal")));
        break;
      default:
        EXPECT_EQ(left, WithoutStaging(oldTree_)) << "outcome " << run.outcome;
        break;
    }
  }

  // The points to interrupt at: every one natively; under Wine, where each
  // process takes far longer to start, a sample spread over the run.
  static int Stride(int points) {
#ifdef _WIN32
    return points > 8 ? points / 8 : 1;
#else
    (void)points;
    return 1;
#endif
  }

  static void Print(const std::string& label, const Tally& tally) {
    std::cout << label << ": " << tally.points << " points, " << tally.old << " old, "
              << tally.updated << " new, " << tally.mixed << " mixed, " << tally.damaged
              << " damaged, " << tally.stuck << " stuck\n";
  }

  static TempDir* scratch_;
  static std::string* package_;
  static int made_;
  Snapshot oldTree_;
  Snapshot newTree_;
};

TempDir* InterruptionTest::scratch_ = nullptr;
std::string* InterruptionTest::package_ = nullptr;
int InterruptionTest::made_ = 0;

TEST_F(InterruptionTest, AKillAtAnyCallLeavesTheOldOrTheNewInstallation) {
  const RunnerResult count = Start(MakeOld("count"), "count");
  ASSERT_TRUE(count.ended);
  ASSERT_GT(count.calls, 0);
  Tally tally;
  for (int n = 1; n <= count.calls; n += Stride(count.calls)) {
    const std::string install = MakeOld("kill");
    const RunnerResult killed = Start(install, "kill", n);
    EXPECT_FALSE(killed.ended) << "the run was to be killed at call " << n;
    Judge("kill", n, install, &tally);
  }
  Print("killed at each of " + std::to_string(count.calls) + " calls", tally);
  EXPECT_EQ(tally.mixed + tally.damaged + tally.stuck, 0);
  EXPECT_GT(tally.old, 0);
  EXPECT_GT(tally.updated, 0);
}

// A full disk from some write on (every later write and new folder failing
// too), an I/O error at one call, and a disk that fails every call from
// some point on, so that undoing fails as well and the next run has to.
TEST_F(InterruptionTest, AFullDiskOrAnIoErrorAtAnyCallLeavesTheOldOrTheNewInstallation) {
  struct Kind {
    const char* mode;
    const char* label;
  };
  for (const Kind& kind :
       {Kind{"full", "a full disk from each write on"}, Kind{"fail", "an I/O error at each call"},
        Kind{"die", "every call failing from each call on"}}) {
    const RunnerResult count = Start(MakeOld("count"), kind.mode, 0);
    ASSERT_TRUE(count.ended);
    ASSERT_EQ(count.outcome, static_cast<int>(UpdateOutcome::kUpdated));
    Tally tally;
    for (int n = 1; n <= count.calls; n += Stride(count.calls)) {
      const std::string install = MakeOld(kind.mode);
      const RunnerResult run = Start(install, kind.mode, n);
      {
        SCOPED_TRACE(std::string(kind.label) + ", call " + std::to_string(n));
        CheckReport(run, install);
      }
      Judge(kind.label, n, install, &tally);
    }
    Print(std::string(kind.label) + " (" + std::to_string(count.calls) + " calls)", tally);
    EXPECT_EQ(tally.mixed + tally.damaged + tally.stuck, 0) << kind.label;
  }
}

}  // namespace
