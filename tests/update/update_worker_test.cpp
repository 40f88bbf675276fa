#include "update/update_worker.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/report_text.h"
#include "package/gzip_writer.h"
#include "package/payload_format.h"
#include "package/staging_layout.h"
#include "platform/byte_order.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/thread.h"
#include "status/update_status.h"
#include "tests/support/installation.h"
#include "tests/support/os_error_numbers.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Entry;
using testing_support::MakeTree;
using testing_support::NativeSeparators;
using testing_support::SnapshotTree;
using testing_support::TempDir;
using testing_support::WriteFile;

using Snapshot = std::map<std::string, std::string>;

using testing_support::kNoSpace;

enum class Damage { kNone, kPayloadCheck };

#ifdef _WIN32
constexpr const char kScript[] = "driver/installer.bat";
#else
constexpr const char kScript[] = "driver/installer.sh";
#endif

// A small package whose pieces the damage cases change: top level ".",
// "..", A (".", "..", f, g), h.
testing_support::PackageParts Build() {
  testing_support::PackageDescription description;
  description.files = {{"A/f", "first"}, {"A/g", std::string(3000, 'g')}, {"h", "h"}};
  return testing_support::BuildPackageParts(description);
}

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

// Tells the test every store the update makes into the status block.
class ObservedEvents : public UpdateEvents {
 public:
  void ProgressPublished(const UpdateStatus& /*status*/) override {
    if (observer)
      observer();
  }
  std::function<void()> observer;
};

class UpdateWorkerTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetShellHandler([this](const std::string& file, const std::string& folder) {
      launches_.push_back({file, folder});
      return true;
    });
  }
  void TearDown() override {
    platform::faults::Reset();
    platform::SetShellHandler(nullptr);
    platform::SetResourceModule(std::string());
  }

  // A fresh run, set up as the wizard sets it up before it starts the
  // worker.
  void PrepareUpdate(const std::string& installPath, const std::string& removalList = std::string(),
                     int screenPathMode = 0, int runInstaller = 0) {
    status_ = std::make_unique<UpdateStatus>();
    stop_.store(false);
    events_.observer = nullptr;
    request_ = UpdateRequest();
    request_.installPath = installPath;
    request_.removalList = removalList;
    request_.screenPathMode = screenPathMode;
    request_.runInstaller = runInstaller;
    status_->PublishState(WizardState::kUpdateStarted);
  }

  // The run's status block, as the front end's timer reads it.
  UpdateStatus& RunStatus() { return *status_; }

  // Runs the update on this thread, as the worker thread would.
  void RunTheUpdate() { RunUpdate(request_, *status_, events_, stop_); }

  // Called after every store the update makes, until the next PrepareUpdate.
  void SetUpdateStepObserver(std::function<void()> observer) {
    events_.observer = std::move(observer);
  }

  std::unique_ptr<UpdateStatus> status_ = std::make_unique<UpdateStatus>();
  UpdateRequest request_;
  ObservedEvents events_;
  std::atomic<bool> stop_{false};

  std::vector<std::pair<std::string, std::string>> launches_;
};

enum class Fault { kNone, kDiskFullAtOnce, kDiskFullWhileStaging };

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
  UpdateOutcome outcome;
};

// Whole updates, from the package resources to the finished installation.
TEST_F(UpdateWorkerTest, AppliesPackagesToInstallations) {
  // A full volume blocks the update as the preflight's lack of room does.
  const std::string kVolumeFull = "Update failed: the volume is full; nothing was changed";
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
       "",
       UpdateOutcome::kUpdated},
      {"package files named like the updater's working files and staged tree",
       {{"CombinedBinary.bin", "mine"}, {"FileStructure.bin", "also mine"}, {"files/f", "f"}},
       {},
       "",
       0,
       Fault::kNone,
       {},
       {{"CombinedBinary.bin", "mine"},
        {"FileStructure.bin", "also mine"},
        {"files/", ""},
        {"files/f", "f"}},
       "",
       UpdateOutcome::kUpdated},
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
       "",
       UpdateOutcome::kUpdated},
      {"a staging folder that an update left before it changed anything is used and removed",
       {{"A/a", "new a"}},
       {{"TempUpdate/StagingFolder.mark", kStagingMarkText},
        {"TempUpdate/A/stray", "not in the package"},
        {"TempUpdate/files/A/stray", "nor this"}},
       "",
       0,
       Fault::kNone,
       {},
       {{"A/", ""}, {"A/a", "new a"}},
       "",
       UpdateOutcome::kUpdated},
      // A folder of the staging folder's name that the updater did not make
      // was emptied once; it is the user's, and the update stops instead.
      {"a folder named like the staging folder without the updater's mark is left alone",
       {{"A/a", "new a"}},
       {{"TempUpdate/mine", "the user's"}, {"A/a", "old a"}},
       "",
       0,
       Fault::kNone,
       {},
       {},
       "Update failed: a folder named TempUpdate that the updater did not make is in the "
       "installation; nothing was changed",
       UpdateOutcome::kInstallationBlocked},
      // A read-only file once stayed while the rest was installed, leaving a
      // mix of old and new; now the update is refused before any change.
      {"a read-only target refuses the update before anything changes",
       {{"A/locked.dll", "new locked"}, {"A/open.dll", "new open"}},
       {{"A/locked.dll", "old locked"}, {"A/open.dll", "old open"}},
       "",
       0,
       Fault::kNone,
       {"A/locked.dll"},
       {},
       "Update failed: 1 file is read-only; nothing was changed",
       UpdateOutcome::kInstallationBlocked},
      {"a read-only file inside a folder the list removes refuses the update",
       {{"A/a", "new a"}},
       {{"A/a", "old a"}, {"Old/sub/locked.dll", "old locked"}},
       "/Old/*",
       0,
       Fault::kNone,
       {"Old/sub/locked.dll"},
       {},
       "Update failed: 1 file is read-only; nothing was changed",
       UpdateOutcome::kInstallationBlocked},
      {"a full disk from the first write on changes nothing",
       {{"A/a", "new a"}},
       {{"A/a", "old a"}, {"Old/x", "x"}},
       "/Old/*",
       0,
       Fault::kDiskFullAtOnce,
       {},
       {},
       kVolumeFull,
       UpdateOutcome::kInstallationBlocked},
      {"a full disk while the files are staged changes nothing",
       {{"A/a", "new a"}, {"A/big", std::string(300000, 'b')}, {"c", "c"}},
       {{"A/a", "old a"}, {"c", "old c"}, {"Old/x", "x"}},
       "/Old/*",
       0,
       Fault::kDiskFullWhileStaging,
       {},
       {},
       kVolumeFull,
       UpdateOutcome::kInstallationBlocked},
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
    auto updater = BuildUpdater(scratch, row.package);
    PrepareUpdate(install.path(), NativeSeparators(row.removalList), row.screenPathMode);
    if (row.fault == Fault::kDiskFullAtOnce) {
      platform::faults::FailAt(platform::faults::Op::kWrite, 1, kNoSpace, true);
    }
    if (row.fault == Fault::kDiskFullWhileStaging) {
      SetUpdateStepObserver([this] {
        // The staged files are written while the payload is decompressed.
        if (RunStatus().Phase() == UpdatePhase::kGunzipPayload &&
            RunStatus().PhaseProgress() == 0) {
          platform::faults::FailAt(platform::faults::Op::kWrite, 1, kNoSpace, true);
        }
      });
    }

    RunTheUpdate();
    SetUpdateStepObserver(nullptr);
    platform::faults::Reset();

    EXPECT_EQ(RunStatus().ObserveState(), WizardState::kFinished);
    const Snapshot expected = row.expected.empty() ? before : row.expected;
    Snapshot after = SnapshotTree(install.path());
    // The staging folder of an update that was refused before it was made
    // is the one the installation had.
    EXPECT_EQ(after, expected);
    EXPECT_EQ(SummaryText(RunStatus().report), row.summary);
    EXPECT_EQ(RunStatus().report.Succeeded(), row.summary.empty());
    EXPECT_EQ(RunStatus().report.outcome, row.outcome);
    for (const platform::OsError& failure : RunStatus().report.failures) {
      EXPECT_FALSE(failure.operation.empty());
      EXPECT_TRUE(failure.code != 0 || !failure.detail.empty()) << failure.Describe();
    }
    for (const std::string& path : row.readOnly)
      platform::SetReadOnly(install / path, false);
  }
}

struct HostileCase {
  const char* label;
  // Damage done to the pieces before they are compressed, or to the
  // compressed resources.
  std::function<void(testing_support::PackageParts*)> damageParts;
  std::function<void(testing_support::PackageResources*)> damageResources;
  std::string removalList;  // "/" stands for the platform's separator
  UpdateOutcome outcome;
  const char* summary;  // part of the report's summary
};

// Packages that are damaged or hostile, each run with the removal list
// emptying the whole installation and with the installer script asked for:
// every one is refused with the installation exactly as it was, nothing
// outside it touched (the sentinels, one behind a link inside the
// installation), no script run and the staging folder gone.
TEST_F(UpdateWorkerTest, RefusesDamagedAndHostilePackagesChangingNothing) {
  using testing_support::PackageParts;
  using testing_support::PackageResources;
  using Bytes = std::vector<unsigned char>;
  const UpdateOutcome kDamaged = UpdateOutcome::kPackageDamaged;
  const char* kIsDamaged = "the update package is damaged; nothing was changed";
  auto table = [](const PackageParts& p) { return p.TableBytes(); };
  auto withTable = [](PackageResources* r, const Bytes& bytes) { r->table = GzipBytes(bytes); };
  auto entryAt = [](const PackageParts& p, int index) {
    size_t at = 0;
    for (int i = 0; i < index; ++i)
      at += kPayloadEntryHeaderSize + platform::LoadU32(&p.payload[at + 8]);
    return at;
  };
  const std::vector<HostileCase> cases = {
      {"a table of no records", nullptr,
       [&](PackageResources* r) {
         withTable(r, Bytes{0xDA, 0x03, 0, 0, 0, 0, 0, 0});
       },
       "/*", kDamaged, kIsDamaged},
      {"a table that is its header alone, counting records", nullptr,
       [&](PackageResources* r) {
         withTable(r, Bytes{0xDA, 0x03, 0, 0, 5, 0, 0, 0});
       },
       "/*", kDamaged, kIsDamaged},
      {"a table cut inside a record", nullptr,
       [&](PackageResources* r) {
         withTable(r, [] {
           Bytes b = Build().TableBytes();
           b.resize(b.size() - 100);
           return b;
         }());
       },
       "/*", kDamaged, kIsDamaged},
      {"a table that is no gzip stream", nullptr,
       [](PackageResources* r) { r->table = Bytes{'n', 'o', 't', ' ', 'g', 'z'}; }, "/*", kDamaged,
       kIsDamaged},
      {"a wrong format tag", nullptr,
       [&](PackageResources* r) {
         Bytes b = Build().TableBytes();
         platform::StoreU32(b.data(), 988);
         withTable(r, b);
       },
       "/*", kDamaged, kIsDamaged},
      {"a record count that is not the table's", nullptr,
       [&](PackageResources* r) {
         Bytes b = Build().TableBytes();
         platform::StoreU32(b.data() + 4, 99);
         withTable(r, b);
       },
       "/*", kDamaged, kIsDamaged},
      {"a payload entry shorter than its record",
       [&](PackageParts* p) {
         const size_t at = entryAt(*p, 1);
         platform::StoreU32(&p->payload[at + 8], platform::LoadU32(&p->payload[at + 8]) - 1);
         p->payload.erase(p->payload.begin() + static_cast<long>(at + kPayloadEntryHeaderSize));
       },
       nullptr, "/*", kDamaged, kIsDamaged},
      {"bytes after the last payload entry", [](PackageParts* p) { p->payload.push_back('x'); },
       nullptr, "/*", kDamaged, kIsDamaged},
      {"bytes after the payload's gzip stream", nullptr,
       [](PackageResources* r) { r->payload->push_back(0); }, "/*", kDamaged, kIsDamaged},
      {"a second gzip stream after the table's", nullptr,
       [&](PackageResources* r) {
         Bytes more = GzipBytes(table(Build()));
         r->table->insert(r->table->end(), more.begin(), more.end());
       },
       "/*", kDamaged, kIsDamaged},
      {"a settings record cut to 8 bytes, which would turn path validation off",
       [](PackageParts* p) { p->settings.resize(8); }, nullptr, "/*", kDamaged, kIsDamaged},
      {"a settings record cut to 16 bytes", [](PackageParts* p) { p->settings.resize(16); },
       nullptr, "/*", kDamaged, kIsDamaged},
      {"no payload at all", nullptr, [](PackageResources* r) { r->payload.reset(); }, "/*",
       kDamaged, kIsDamaged},
      {"a name that leaves its folder",
       [](PackageParts* p) {
         p->records[4].name = std::string("..") + platform::kPathSeparator + "x";
       },
       nullptr, "/*", kDamaged, kIsDamaged},
      {"a top-level folder named like the staging folder",
       [](PackageParts* p) { p->records[2].name = "TempUpdate"; }, nullptr, "/*", kDamaged,
       kIsDamaged},
      {"100,000 nested folders", nullptr,
       [&](PackageResources* r) {
         PackageParts deep = Build();
         deep.records = testing_support::NestedFolderRecords(100000, "f");
         deep.payload =
             testing_support::PayloadEntry(static_cast<uint32_t>(deep.records.back().id), "");
         *r = testing_support::CompressParts(deep);
       },
       "/*", kDamaged, kIsDamaged},
      {"a removal item with '..' after one that is fine", nullptr, nullptr,
       "/keep.txt:/../outside/sentinel.txt", kDamaged, "leaves the installation"},
      {"a removal item without its separator", nullptr, nullptr, "/keep.txt:sibling", kDamaged,
       "does not begin with a separator"},
      {"a removal item naming the staging folder", nullptr, nullptr, "/keep.txt:/TempUpdate/*",
       kDamaged, "names the staging folder"},
      {"a removal item through a link to a folder outside", nullptr, nullptr,
       "/keep.txt:/ext/sentinel.txt", UpdateOutcome::kFailed, "which is a link"},
  };
  for (const HostileCase& row : cases) {
    SCOPED_TRACE(row.label);
    TempDir scratch;
    TempDir base;
    const std::string install = base / "inst";
    MakeTree(base.path(), {{"inst/keep.txt", "keep"},
                           {"inst/A/old.txt", "old"},
                           {kScript, "echo driver\n"},
                           {"outside/sentinel.txt", "outside"}});
    MakeTree(install, {{kScript, "echo driver\n"}});
    std::string reason;
    const bool linked = testing_support::MakeLink(
        base / "outside", install + platform::kPathSeparatorText + "ext", true, &reason);
    const Snapshot before = testing_support::SnapshotTreeWithModes(base.path());
    PackageParts parts = Build();
    if (row.damageParts)
      row.damageParts(&parts);
    PackageResources resources = testing_support::CompressParts(parts);
    if (row.damageResources)
      row.damageResources(&resources);
    testing_support::ScopedPackage updater(scratch / "updater.exe", resources);
    PrepareUpdate(install, NativeSeparators(row.removalList), 0, 1);

    RunTheUpdate();

    if (!linked && std::string(row.summary) == "which is a link") {
      std::cout << "This case is left out: no link can be made here: " << row.label << ": "
                << reason << "\n";
      continue;
    }
    EXPECT_EQ(RunStatus().ObserveState(), WizardState::kFinished);
    EXPECT_EQ(RunStatus().report.outcome, row.outcome);
    EXPECT_NE(SummaryText(RunStatus().report).find(row.summary), std::string::npos)
        << SummaryText(RunStatus().report);
    EXPECT_EQ(SummaryText(RunStatus().report).rfind("Update failed: ", 0), 0u);
    EXPECT_EQ(testing_support::SnapshotTreeWithModes(base.path()), before);
    EXPECT_TRUE(launches_.empty());
  }
}

// A payload entry that names another record, or lacks the magic, ends the
// update as a damaged package whose report asks for the messages the user
// is shown about it, in order.
TEST_F(UpdateWorkerTest, AWrongPayloadEntryAsksForItsMessages) {
  struct Case {
    const char* label;
    bool otherRecord;
    bool noMagic;
    std::vector<PackageMessage> messages;
  };
  const Case cases[] = {
      {"another record's entry", true, false, {PackageMessage::kWrongEntry}},
      {"no magic", false, true, {PackageMessage::kBadMagic}},
      {"both", true, true, {PackageMessage::kWrongEntry, PackageMessage::kBadMagic}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    TempDir scratch;
    TempDir install;
    testing_support::PackageParts parts = Build();
    // The first entry's header: the magic, then the record's id.
    if (row.otherRecord)
      platform::StoreU32(&parts.payload[4], 99);
    if (row.noMagic)
      platform::StoreU32(&parts.payload[0], 0);
    testing_support::ScopedPackage updater(scratch / "updater.exe",
                                           testing_support::CompressParts(parts));
    PrepareUpdate(install.path());

    RunTheUpdate();

    EXPECT_EQ(RunStatus().report.messages, row.messages);
    EXPECT_EQ(SummaryText(RunStatus().report),
              "Update failed: the update package is damaged; nothing was changed");
    EXPECT_TRUE(SnapshotTree(install.path()).empty());
  }
}

// Installation folders that are the file system's root however they are
// written, or no folder at all, are refused before anything is done in
// them. Every operation that could change something is made to fail first,
// so that even a broken check could not reach the machine's own root.
TEST_F(UpdateWorkerTest, RefusesInstallationFoldersThatAreNoneOrTheRoot) {
  TempDir scratch;
  MakeTree(scratch.path(), {{"file.txt", "f"}});
  auto updater = BuildUpdater(scratch, {{"a", "a"}});
  struct Case {
    std::string path;
    const char* cause;
  };
  const char* kRoot = "the installation folder is the root of a file system";
  const char* kNone = "the installation folder cannot be found";
  std::vector<Case> cases = {
      {"", kNone}, {scratch / "missing", kNone}, {scratch / "file.txt", kNone}};
#ifdef _WIN32
  for (const char* root : {"C:\\", "C:\\.", "c:\\windows\\..", "\\\\?\\C:\\", "Z:\\"})
    cases.push_back({root, kRoot});
#else
  for (const char* root : {"/", "/.", "//", "/tmp/..", "/usr/../."})
    cases.push_back({root, kRoot});
  std::string reason;
  if (testing_support::MakeLink("/", scratch / "to-root", true, &reason))
    cases.push_back({scratch / "to-root", kRoot});
#endif
  using platform::faults::Op;
  for (const Case& row : cases) {
    SCOPED_TRACE("'" + row.path + "'");
    for (Op op : {Op::kCreateFolder, Op::kRemoveFolder, Op::kRemoveFile, Op::kCopyFile,
                  Op::kMoveFile, Op::kOpenFile, Op::kWrite}) {
      platform::faults::FailAt(op, 1, 1, true);
    }
    PrepareUpdate(row.path, NativeSeparators("/*"), 0, 1);

    RunTheUpdate();
    platform::faults::Reset();

    EXPECT_EQ(RunStatus().ObserveState(), WizardState::kFinished);
    EXPECT_EQ(RunStatus().report.outcome, UpdateOutcome::kWrongInstallation);
    EXPECT_EQ(SummaryText(RunStatus().report),
              "Update failed: " + std::string(row.cause) + "; nothing was changed");
    EXPECT_EQ(RunStatus().Phase(), UpdatePhase::kNotStarted);
  }
  EXPECT_TRUE(launches_.empty());
}

// A second updater on an installation that another holds changes nothing,
// not even the other's staging folder, and says so.
TEST_F(UpdateWorkerTest, ASecondUpdaterOnOneInstallationChangesNothing) {
  TempDir scratch;
  TempDir install;
  MakeTree(install.path(), {{"keep.txt", "k"}, {"TempUpdate/files/theirs", "the other's"}});
  auto updater = BuildUpdater(scratch, {{"keep.txt", "new"}});
  const Snapshot before = SnapshotTree(install.path());
  // The other updater holds the lock from a thread of its own, as a
  // Windows mutex is given again to the thread that holds it.
  std::mutex lock;
  std::condition_variable changed;
  int stage = 0;
  std::thread other([&] {
    platform::FolderLock held;
    EXPECT_EQ(held.Take(install.path()), platform::FolderLock::Result::kTaken);
    std::unique_lock<std::mutex> guard(lock);
    stage = 1;
    changed.notify_all();
    changed.wait(guard, [&] { return stage == 2; });
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return stage == 1; });
  }
  PrepareUpdate(install.path() + platform::kPathSeparatorText + ".", "/*", 0, 1);

  RunTheUpdate();
  {
    std::lock_guard<std::mutex> guard(lock);
    stage = 2;
  }
  changed.notify_all();
  other.join();

  EXPECT_EQ(RunStatus().report.outcome, UpdateOutcome::kAnotherUpdateRunning);
  // Linux names the holder, here this process; a Windows mutex cannot.
#ifdef _WIN32
  const std::string holder;
#else
  const std::string holder = " (process " + std::to_string(::getpid()) + ", update_tests)";
#endif
  EXPECT_EQ(SummaryText(RunStatus().report),
            "Update failed: another update is running on this installation" + holder +
                "; nothing was changed");
  EXPECT_EQ(SnapshotTree(install.path()), before);
  EXPECT_TRUE(launches_.empty());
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
  PrepareUpdate(install.path(), NativeSeparators("/Old/*"));
  std::vector<Step> steps;
  const std::string oldItem = install / "Old";
  SetUpdateStepObserver([&] {
    steps.push_back({RunStatus().ObserveState(), RunStatus().Phase(), RunStatus().PhaseProgress(),
                     testing_support::FolderExists(oldItem)});
  });

  std::thread worker([this] { RunTheUpdate(); });
  worker.join();

  ASSERT_EQ(RunStatus().recordCount, 8u);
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
  // Every phase ends whole, seen just before the next one begins, and each
  // begins at 0: the table's 8 records and the final read in phase 3, the
  // payload's bytes with their entries' headers in phase 5, the nodes in
  // phase 6 and the changes in phase 7.
  for (UpdatePhase next : {UpdatePhase::kSpillPayload, UpdatePhase::kExtractPayload,
                           UpdatePhase::kInstall, UpdatePhase::kCleanUp}) {
    const size_t begun = firstWith(next);
    ASSERT_GT(begun, 0u);
    EXPECT_EQ(static_cast<uint32_t>(steps[begun - 1].phase) + 1, static_cast<uint32_t>(next));
    EXPECT_EQ(steps[begun - 1].progress, 1000u) << "before phase " << static_cast<uint32_t>(next);
    EXPECT_EQ(steps[begun].progress, 0u);
  }
  // The removal list is applied with the rest of the plan, in phase 7, once
  // the package is staged and proven.
  EXPECT_TRUE(steps[firstWith(UpdatePhase::kInstall)].oldItemPresent);
  EXPECT_FALSE(steps[firstWith(UpdatePhase::kCleanUp)].oldItemPresent);
  EXPECT_EQ(steps.back().state, WizardState::kFinished);
  EXPECT_EQ(steps.back().phase, UpdatePhase::kCleanUp);
  EXPECT_EQ(steps.back().progress, 0u);
  EXPECT_EQ(SnapshotTree(install.path()),
            (Snapshot{{"A/", ""}, {"A/f", "f"}, {"A/g", std::string(5000, 'g')}, {"h", "h"}}));
  EXPECT_TRUE(RunStatus().report.Succeeded());
  EXPECT_TRUE(RunStatus().report.messages.empty());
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
        {RunStatus().ObserveState(), RunStatus().Phase(), RunStatus().PhaseProgress(), false});
    if (RunStatus().ObserveState() == WizardState::kFinished)
      summaryAtFinish = SummaryText(RunStatus().report);
  });

  RunTheUpdate();

  for (const Step& seen : steps)
    EXPECT_NE(seen.state, WizardState::kInstalling);
  for (const Step& seen : steps)
    EXPECT_NE(seen.phase, UpdatePhase::kInstall);
  EXPECT_EQ(steps.back().state, WizardState::kFinished);
  EXPECT_EQ(steps.back().phase, UpdatePhase::kCleanUp);
  EXPECT_FALSE(summaryAtFinish.empty());
  ASSERT_FALSE(RunStatus().report.failures.empty());
  EXPECT_EQ(RunStatus().report.failures[0].operation, "decompress");
  EXPECT_TRUE(SnapshotTree(install.path()).empty());
}

// A stop asked for while the update runs: before its first change the
// update ends with nothing changed; during its changes it undoes them.
TEST_F(UpdateWorkerTest, AStopAskedForEndsTheUpdateWithTheInstallationAsItWas) {
  struct Case {
    UpdatePhase phase;
    std::string summary;
  };
  const Case cases[] = {
      {UpdatePhase::kSpillTable, "Update cancelled; nothing was changed"},
      // While the payload is staged: no more is written.
      {UpdatePhase::kGunzipPayload, "Update cancelled; nothing was changed"},
      {UpdatePhase::kInstall, "Update cancelled; the installation was restored to what it was"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.summary);
    TempDir scratch;
    TempDir install;
    MakeTree(install.path(), {{"A/a", "old a"}, {"Old/x", "x"}});
    const Snapshot before = SnapshotTree(install.path());
    auto updater = BuildUpdater(scratch, {{"A/a", "new a"}, {"B/b", "b"}});
    PrepareUpdate(install.path(), NativeSeparators("/Old/*"), 0, 1);
    SetUpdateStepObserver([&] {
      if (RunStatus().Phase() == row.phase)
        stop_.store(true);
    });

    RunTheUpdate();
    SetUpdateStepObserver(nullptr);

    EXPECT_EQ(RunStatus().report.outcome, UpdateOutcome::kCancelled);
    EXPECT_EQ(SummaryText(RunStatus().report), row.summary);
    EXPECT_EQ(SnapshotTree(install.path()), before);
    EXPECT_TRUE(launches_.empty());
  }
}

// A folder of another version is refused with both codes; one that already
// holds exactly this update's files is told so.
TEST_F(UpdateWorkerTest, AFolderOfAnotherVersionSaysWhichAndAnUpdatedOneIsUpToDate) {
  TempDir scratch;
  TempDir install;
  testing_support::MakeInstallation(install.path(), 12);
  // The update brings version 13's configuration.
  const std::string configuration = testing_support::MarkerHeader(13);
  auto updater =
      BuildUpdater(scratch, {{"system/system.configuration", configuration}, {"A/a", "new a"}});
  PrepareUpdate(install.path());
  request_.requiredVersion = 12;
  request_.verifyVersion = true;
  RunTheUpdate();
  ASSERT_TRUE(RunStatus().report.Succeeded()) << SummaryText(RunStatus().report);

  PrepareUpdate(install.path());
  request_.requiredVersion = 12;
  request_.verifyVersion = true;
  RunTheUpdate();
  EXPECT_EQ(RunStatus().report.outcome, UpdateOutcome::kWrongInstallation);
  EXPECT_EQ(RunStatus().report.foundVersion, 13);
  EXPECT_EQ(SummaryText(RunStatus().report), "This installation is already up to date.");

  WriteFile(install / "A/a", "changed a");
  PrepareUpdate(install.path());
  request_.requiredVersion = 12;
  request_.verifyVersion = true;
  RunTheUpdate();
  EXPECT_EQ(SummaryText(RunStatus().report),
            "Update failed: the installation is of version code 13; this update is for version "
            "code 12; nothing was changed");
  EXPECT_EQ(testing_support::ReadFile(install / "A/a"), "changed a");
}

#ifdef _WIN32
// Files that another program holds (a data file open with no sharing, and
// the program's own running executable) would make the update fail half way
// if it tried to replace them. Preflight finds both before anything changes
// and names them, with the program where the system can tell which it is.
// The data file lies in a folder that the package replaces whole (it brings
// every file the folder holds), whose files are still checked one by one.
TEST_F(UpdateWorkerTest, FilesHeldByAnotherProgramAreNamedAndNothingChanges) {
  TempDir scratch;
  TempDir install;
  const std::string self = platform::ExecutablePath();
  const std::string holder =
      self.substr(0, self.find_last_of(platform::kPathSeparator) + 1) + "file_holder.exe";
  MakeTree(install.path(), {{"A/a", "old a"}, {"data/base.mdb", "old base"}});
  WriteFile(install / "quillmar4.exe", testing_support::ReadFile(holder));
  const Snapshot before = SnapshotTree(install.path());
  auto updater = BuildUpdater(
      scratch, {{"A/a", "new a"}, {"data/base.mdb", "new base"}, {"quillmar4.exe", "program 6"}});
  PrepareUpdate(install.path());

  const std::string ready = scratch / "ready";
  const std::string release = scratch / "release";
  std::thread running([&] {
    platform::ProcessResult result;
    platform::OsError error;
    EXPECT_TRUE(platform::RunProcess(
        {install / "quillmar4.exe", install / "data/base.mdb", ready, release}, &result, &error))
        << error.Describe();
    EXPECT_EQ(result.exitStatus, 0);
  });
  for (int i = 0; i < 300 && !testing_support::FileExists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool held = testing_support::FileExists(ready);
  if (held)
    RunTheUpdate();
  WriteFile(release, "");
  running.join();
  ASSERT_TRUE(held) << "the holding program did not start";

  EXPECT_EQ(RunStatus().report.outcome, UpdateOutcome::kInstallationBlocked);
  EXPECT_EQ(SummaryText(RunStatus().report),
            "Update failed: 2 files are in use by another program; nothing was changed");
  std::map<std::string, std::string> named;
  for (const platform::OsError& failure : RunStatus().report.failures)
    named[failure.path] = failure.detail;
  EXPECT_EQ(named.size(), 2u);
  EXPECT_EQ(named[install / "data/base.mdb"].rfind("the file is in use by ", 0), 0u);
  EXPECT_NE(named[install / "quillmar4.exe"].find("quillmar4.exe (process "), std::string::npos)
      << named[install / "quillmar4.exe"];
  EXPECT_EQ(SnapshotTree(install.path()), before);
}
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
      stateAtLaunch = RunStatus().ObserveState();
      launches_.push_back({file, folder});
      return true;
    });

    RunTheUpdate();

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

}  // namespace
