// What the update worker tells as it works (its phases, every file it adds,
// replaces and removes, every failure), and the dry run, which stops once
// the plan is proven and changes nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/report_text.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "status/update_status.h"
#include "tests/support/installation.h"
#include "tests/support/os_error_numbers.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "update/update_worker.h"

namespace {

using testing_support::Entry;
using testing_support::MakeTree;
using testing_support::SnapshotTree;
using testing_support::TempDir;

using testing_support::kIoError;

// Keeps every event as a line, in order.
class RecordingEvents : public UpdateEvents {
 public:
  void PhaseStarted(UpdatePhase phase) override {
    Add("phase " + std::to_string(static_cast<int>(phase)));
  }
  void FileChanged(FileChange change, const std::string& path, uint64_t bytes) override {
    const char* verb = change == FileChange::kAdded      ? "added "
                       : change == FileChange::kReplaced ? "replaced "
                                                         : "removed ";
    Add(verb + path + " " + std::to_string(bytes));
  }
  void Failure(const platform::OsError& failure) override { Add("failed " + failure.path); }
  void Planned(const PlannedChange& planned) override {
    Add("would " + DescribePlannedChange(planned));
  }
  void Note(const std::string& text) override { Add("note " + text); }
  void WorkerFinished() override { Add("finished"); }
  void ProgressPublished(const UpdateStatus& /*status*/) override {
    if (observer)
      observer();
  }

  // Called after every store the update makes into the status block.
  std::function<void()> observer;

  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.clear();
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line);
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

class WorkerEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetShellHandler([this](const std::string& file, const std::string&) {
      launches.push_back(file);
      return true;
    });
    // The package: a file that replaces one, a new file in a new folder, and
    // a removal list that takes an old file and an old folder.
    testing_support::PackageDescription description;
    description.files = {{"A/a1", "new a1"}, {"B/b1", "b111"}};
    package = std::make_unique<testing_support::ScopedPackage>(
        scratch / "updater.exe",
        testing_support::CompressParts(testing_support::BuildPackageParts(description)));
    MakeTree(install.path(), {{"A/a1", "old"}, {"old.dll", "retired"}, {"Old/x", "x"}});
  }
  void TearDown() override {
    package.reset();
    platform::SetShellHandler(nullptr);
    platform::SetResourceModule(std::string());
  }

  // One run of the update, with a status block of its own, as the wizard
  // starts it.
  void Run(bool dryRun, const std::string& removalList = "/old.dll:/Old/*") {
    status = std::make_unique<UpdateStatus>();
    UpdateRequest request;
    request.installPath = install.path();
    request.removalList = testing_support::NativeSeparators(removalList);
    request.runInstaller = 1;
    request.dryRun = dryRun;
    status->PublishState(WizardState::kUpdateStarted);
    std::atomic<bool> stop{false};
    RunUpdate(request, *status, events, stop);
  }

  UpdateStatus& RunStatus() { return *status; }

  std::vector<std::string> Expected(const std::vector<std::string>& middle) {
    std::vector<std::string> lines;
    for (int phase = 1; phase <= 6; ++phase)
      lines.push_back("phase " + std::to_string(phase));
    lines.insert(lines.end(), middle.begin(), middle.end());
    return lines;
  }

  TempDir scratch;
  TempDir install;
  std::unique_ptr<testing_support::ScopedPackage> package;
  RecordingEvents events;
  std::unique_ptr<UpdateStatus> status = std::make_unique<UpdateStatus>();
  std::vector<std::string> launches;
};

TEST_F(WorkerEventsTest, TellsEachPhaseAndEachFileAsItIsChanged) {
  Run(false);
  ASSERT_TRUE(RunStatus().report.Succeeded()) << SummaryText(RunStatus().report);
  EXPECT_EQ(events.Lines(),
            Expected({"phase 7", "removed " + install / "old.dll" + " 0",
                      "removed " + install / "Old" + " 0", "replaced " + install / "A/a1" + " 6",
                      "added " + install / "B/b1" + " 4", "phase 8", "finished"}));
}

// A failure is told as it happens, and no file is told as changed unless
// the update kept it: a read-only file is found before anything changes (no
// phase 7), in a dry run as well, whose outcome then says that the update
// would not start; and a move that fails half way is undone with every
// change before it.
TEST_F(WorkerEventsTest, AFileThatBlocksTheUpdateIsToldAndNothingIsTakenForChanged) {
  for (bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "update");
    events.Clear();
    ASSERT_TRUE(platform::SetReadOnly(install / "A/a1", true));
    Run(dryRun);
    platform::SetReadOnly(install / "A/a1", false);
    EXPECT_EQ(RunStatus().report.outcome, UpdateOutcome::kInstallationBlocked);
    EXPECT_FALSE(RunStatus().report.dryRun);
    EXPECT_EQ(events.Lines(), Expected({"failed " + install / "A/a1", "phase 8", "finished"}));
  }
}

TEST_F(WorkerEventsTest, AChangeThatFailsIsToldAndWhatWasUndoneIsNotTakenForChanged) {
  // The second move of the update: the old folder Old into the backups.
  events.observer = [this] {
    if (RunStatus().Phase() == UpdatePhase::kInstall && RunStatus().PhaseProgress() == 0)
      platform::faults::FailAt(platform::faults::Op::kMoveFile, 2, kIoError);
  };
  const std::map<std::string, std::string> before = SnapshotTree(install.path());
  Run(false);
  events.observer = nullptr;
  platform::faults::Reset();
  EXPECT_EQ(RunStatus().report.outcome, UpdateOutcome::kRestored);
  EXPECT_EQ(events.Lines(),
            Expected({"phase 7", "failed " + install / "Old", "phase 8", "finished"}));
  EXPECT_EQ(SnapshotTree(install.path()), before);
}

TEST_F(WorkerEventsTest, DryRunListsThePlanAndChangesNothing) {
  const std::map<std::string, std::string> before = SnapshotTree(install.path());
  Run(true);

  const UpdateReport& report = RunStatus().report;
  EXPECT_TRUE(report.Succeeded());
  EXPECT_EQ(report.outcome, UpdateOutcome::kUpdated) << "the update would start";
  EXPECT_TRUE(report.dryRun);
  EXPECT_EQ(SummaryText(report),
            "Dry run: the update would add 1 file, replace 1 and remove 2 items; nothing was "
            "changed");
  const std::vector<std::string> plan = {
      "would remove " + install / "old.dll" + " (7 bytes)",
      "would remove " + install / "Old" + " (a folder, with everything in it)",
      "would replace " + install / "A/a1" + " (6 bytes)",
      "would add " + install / "B/b1" + " (4 bytes)"};
  std::vector<std::string> listed;
  for (const PlannedChange& change : report.plan)
    listed.push_back("would " + DescribePlannedChange(change));
  EXPECT_EQ(listed, plan);
  std::vector<std::string> told = plan;
  told.push_back("phase 8");
  told.push_back("finished");
  EXPECT_EQ(events.Lines(), Expected(told));
  // Nothing changed, the staging folder is gone, and no script ran.
  EXPECT_EQ(SnapshotTree(install.path()), before);
  EXPECT_TRUE(launches.empty());
}

// A removal item that removes the whole installation is said in words, in
// a dry run's list and in the log of the update itself, and not only as the
// removal of every top-level item.
TEST_F(WorkerEventsTest, RemovingTheWholeInstallationIsSaidInWords) {
  for (const char* item : {"*", "/*"}) {
    for (bool dryRun : {true, false}) {
      SCOPED_TRACE(std::string(item) + (dryRun ? ", dry run" : ", update"));
      MakeTree(install.path(), {{"A/a1", "old"}, {"old.dll", "retired"}, {"Old/x", "x"}});
      events.Clear();
      Run(dryRun, item);
      const UpdateReport& report = RunStatus().report;
      ASSERT_TRUE(report.Succeeded()) << SummaryText(report);
      const std::string words =
          "note The removal item '" + testing_support::NativeSeparators(item) +
          "' removes the whole installation: everything in " + install.path() +
          " goes, and the update's files are all that "
          "is left.";
      const std::vector<std::string> lines = events.Lines();
      ASSERT_GE(lines.size(), 7u);
      EXPECT_EQ(lines[6], words) << "after the plan is made, before any change";
      EXPECT_EQ(report.wholeRemovalItem, testing_support::NativeSeparators(item));
      EXPECT_EQ(report.wholeRemovalFolder, install.path());
    }
    EXPECT_EQ(SnapshotTree(install.path()),
              (std::map<std::string, std::string>{
                  {"A/", ""}, {"A/a1", "new a1"}, {"B/", ""}, {"B/b1", "b111"}}));
  }
  // A list that names its items removes no more than those.
  events.Clear();
  Run(true);
  EXPECT_TRUE(RunStatus().report.wholeRemovalItem.empty());
  for (const std::string& line : events.Lines())
    EXPECT_EQ(line.find("whole installation"), std::string::npos) << line;
}

TEST_F(WorkerEventsTest, DryRunOfADamagedPackageEndsWithItsOutcome) {
  testing_support::PackageDescription description;
  description.files = {{"A/a1", "new a1"}};
  testing_support::PackageResources resources =
      testing_support::CompressParts(testing_support::BuildPackageParts(description));
  // The stored check value of the content no longer matches it.
  std::vector<unsigned char>& payload = *resources.payload;
  payload[payload.size() - 8] ^= 0x5a;
  package.reset();
  package = std::make_unique<testing_support::ScopedPackage>(scratch / "damaged.exe", resources);
  const std::map<std::string, std::string> before = SnapshotTree(install.path());

  Run(true);
  EXPECT_EQ(RunStatus().report.outcome, UpdateOutcome::kPackageDamaged);
  EXPECT_TRUE(RunStatus().report.plan.empty());
  EXPECT_EQ(SnapshotTree(install.path()), before);
}

}  // namespace
