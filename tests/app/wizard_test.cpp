#include "app/wizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "status/update_status.h"
#include "tests/app/fake_services.h"
#include "tests/app/recording_view.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/test_settings.h"

namespace {

using testing_support::TempDir;

UpdateSettings ScanSettings() {
  UpdateSettings settings = testing_support::TestSettings();
  settings.scanDrives = 1;
  settings.validatePath = 0;
  settings.requiredVersion = 12;
  settings.runInstaller = 1;
  settings.screenPathMode = 1;
  settings.removalList = "\\Docs\\*:\\old.dll";
  settings.author = "Quillmar team";
  return settings;
}

UpdateSettings PathSettings(int validatePath) {
  UpdateSettings settings = ScanSettings();
  settings.scanDrives = 0;
  settings.validatePath = validatePath;
  return settings;
}

// One wizard with its own view, a validator that accepts the folders of
// `fake.acceptedFolders`, and a scan and an update that the test moves on
// step by step. The wizard goes first, as it waits for its update, and the
// scan thread, which it leaves to end on its own, is waited for last.
class WizardRig {
 public:
  WizardRig() = default;
  WizardRig(const WizardRig&) = delete;
  WizardRig& operator=(const WizardRig&) = delete;
  ~WizardRig() {
    wizard.reset();
    if (scan.Thread().Calls() > 0) {
      EXPECT_TRUE(scan.Thread().WaitUntilServed());
    }
  }

  WizardServices Services() {
    WizardServices services = fake.Services();
    services.scanDrives = scan.Function();
    services.runUpdate = update.Function();
    return services;
  }

  // A wizard after start-up with the given settings (the test program
  // itself carries no settings resource).
  Wizard& Start(const UpdateSettings& settings) {
    wizard = std::make_unique<Wizard>(view, Services());
    wizard->OnInitDialog();
    wizard->settings = settings;
    return *wizard;
  }

  void Ticks(int count) {
    for (int i = 0; i < count; ++i)
      wizard->OnTimer();
  }

  // Ends the running scan with `found` and takes its result with one tick,
  // once the scan thread has handed it over.
  void TakeScan(const std::vector<std::string>& found) {
    ASSERT_TRUE(scan.Finish(found));
    ASSERT_TRUE(WaitUntil([&] { return wizard->State() == WizardState::kScanDone; }));
    Ticks(1);
  }

  // The road without a scan, up to path entry.
  void EnterPath(int validatePath) {
    Start(PathSettings(validatePath));
    Ticks(16);
  }

  // The road without a scan, up to the update started on `folder`.
  void StartUpdate(const std::string& folder = "/q") {
    EnterPath(0);
    wizard->TypeFolder(folder);
    wizard->OnNext();
  }

  // The requests of the updates started, once the update's thread has
  // taken them.
  std::vector<UpdateRequest> UpdateRequests(size_t count) {
    EXPECT_TRUE(WaitUntil([&] { return update.Requests().size() >= count; }));
    return update.Requests();
  }

  FakeServices fake;
  SteppedScan scan;
  SteppedUpdate update;
  RecordingView view;
  std::unique_ptr<Wizard> wizard;
};

// Settings ------------------------------------------------------------------

// Makes `record` the settings resource that the lookups find, for as long
// as the object lives.
class StampedSettings {
 public:
  explicit StampedSettings(const std::vector<unsigned char>& record)
      : package_(dir_ / "updater.exe", Resources(record)) {}

 private:
  static testing_support::PackageResources Resources(const std::vector<unsigned char>& record) {
    testing_support::PackageResources resources;
    resources.settings = record;
    return resources;
  }

  TempDir dir_;
  testing_support::ScopedPackage package_;
};

std::vector<unsigned char> EncodedRecord(const UpdateSettings& settings) {
  platform::OsError error;
  std::vector<unsigned char> bytes = EncodeSettingsRecord(settings, &error);
  EXPECT_FALSE(bytes.empty()) << error.Describe();
  return bytes;
}

TEST(WizardTest, WithoutSettingsResourceTheIdentifierIsMinusOneAndTheDialogCarriesOn) {
  WizardRig rig;
  Wizard wiz(rig.view, rig.Services());
  wiz.OnInitDialog();
  EXPECT_EQ(rig.view.logLines, std::vector<std::string>{"Identifer from resource: -1"});
  EXPECT_EQ(wiz.settings.scanDrives, 0);
  EXPECT_EQ(rig.view.status, "By: ");
  EXPECT_EQ(wiz.State(), WizardState::kStart);
}

TEST(WizardTest, LoadsTheStampedSettingsResource) {
  UpdateSettings full = ScanSettings();
  full.identifier = 54972;
  full.title = "Quillmar 5.2 update";
  full.author = "Fenwick & Daughters";
  std::vector<unsigned char> record = EncodedRecord(full);
  std::vector<unsigned char> longer = record;
  longer.insert(longer.end(), 100, 'x');
  // A removal list that fills its field up to the record's last byte: the
  // bytes of a longer resource must not be taken for more of it.
  std::fill(longer.begin() + kRemovalListOffset, longer.begin() + kSettingsRecordSize, 'r');

  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::string line;
    std::string removalList;
  };
  const Case cases[] = {
      {"whole record", record, "Identifer from resource: 54972", full.removalList},
      {"longer than a record", longer, "Identifer from resource: 54972",
       std::string(kRemovalListSize, 'r')},
      // Two bytes lie over the -1 that the identifier starts with.
      {"two bytes", {0x05, 0x00}, "Identifer from resource: -65531", ""},
      {"empty resource", {}, "Identifer from resource: -1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StampedSettings stamped(c.bytes);
    FakeServices fake;
    RecordingView view;
    Wizard wiz(view, fake.Services());
    wiz.LoadSettings();
    EXPECT_EQ(view.logLines, std::vector<std::string>{c.line});
    EXPECT_EQ(wiz.settings.removalList, c.removalList);
    if (c.bytes.size() >= kSettingsRecordSize) {
      EXPECT_EQ(wiz.settings.title, full.title);
      EXPECT_EQ(wiz.settings.requiredVersion, 12);
      EXPECT_EQ(wiz.settings.scanDrives, 1);
    } else {
      EXPECT_TRUE(wiz.settings.title.empty());
      EXPECT_EQ(wiz.settings.scanDrives, 0);
    }
  }
}

TEST(WizardTest, StartUpShowsTitleAndAuthorAndNothingElseYet) {
  UpdateSettings settings = ScanSettings();
  settings.title = "Quillmar 5.2 update";
  StampedSettings stamped(EncodedRecord(settings));
  WizardRig rig;
  Wizard wiz(rig.view, rig.Services());
  wiz.OnInitDialog();

  const RecordingView& view = rig.view;
  EXPECT_EQ(view.title, "Quillmar 5.2 update");
  EXPECT_EQ(view.statusHistory, std::vector<std::string>{"By: Quillmar team"});
  EXPECT_FALSE(view.scanShown);
  EXPECT_FALSE(view.choiceShown);
  EXPECT_FALSE(view.folderAsked);
  EXPECT_FALSE(view.updateShown);
  EXPECT_FALSE(view.resultShown);
  EXPECT_TRUE(view.scanPositions.empty());
  EXPECT_TRUE(view.overallPositions.empty());
  EXPECT_EQ(view.closeCount, 0);
  EXPECT_EQ(wiz.State(), WizardState::kStart);
  EXPECT_EQ(wiz.countdown, 15u);
  // The scan starts on the first tick, not before.
  EXPECT_EQ(rig.scan.Thread().Calls(), 0);
}

// The road without a scan ----------------------------------------------------

TEST(WizardTest, WithoutScanPathEntryComesOnTheSixteenthTickAndTheUpdateGetsTheSettings) {
  for (int validatePath : {0, 1}) {
    SCOPED_TRACE(validatePath);
    WizardRig rig;
    rig.Start(PathSettings(validatePath));
    rig.Ticks(15);
    EXPECT_EQ(rig.wizard->State(), WizardState::kStart);
    EXPECT_FALSE(rig.view.folderAsked);
    EXPECT_EQ(rig.wizard->Question(), OpenQuestion::kNone);
    // Only the author line of start-up so far.
    EXPECT_EQ(rig.view.statusHistory.size(), 1u);

    rig.Ticks(1);
    EXPECT_EQ(rig.wizard->State(), WizardState::kEnterPath);
    EXPECT_EQ(rig.wizard->Question(), OpenQuestion::kEnterPath);
    EXPECT_EQ(rig.view.status, "Select the Update Path");
    EXPECT_TRUE(rig.view.folderAsked);
    EXPECT_EQ(rig.view.nextAllowed, validatePath == 0);
    EXPECT_EQ(rig.scan.Thread().Calls(), 0);

    // The update gets the package's settings with the folder; a typed
    // folder is checked again only where the package asks for checks.
    rig.fake.acceptedFolders = {"/q"};
    rig.wizard->TypeFolder("/q");
    rig.wizard->OnNext();
    std::vector<UpdateRequest> requests = rig.UpdateRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].installPath, "/q");
    EXPECT_EQ(requests[0].requiredVersion, 12);
    EXPECT_EQ(requests[0].runInstaller, 1);
    EXPECT_EQ(requests[0].screenPathMode, 1);
    EXPECT_EQ(requests[0].removalList, "\\Docs\\*:\\old.dll");
    EXPECT_EQ(requests[0].verifyVersion, validatePath != 0);
    EXPECT_FALSE(requests[0].dryRun);
  }
}

TEST(WizardTest, TypedFolderAllowsNextOnlyWhileItHasTheRequiredVersion) {
  WizardRig rig;
  rig.fake.acceptedFolders = {"/srv/q"};
  rig.EnterPath(1);
  std::vector<bool> allowedAfter;
  std::string typed;
  for (char c : std::string("/srv/qold")) {
    typed += c;
    rig.wizard->OnPathChanged(typed);
    allowedAfter.push_back(rig.view.nextAllowed);
  }
  // Allowed exactly while the text reads "/srv/q"; "/srv/qo..." is not it.
  std::vector<bool> expected(9, false);
  expected[5] = true;
  EXPECT_EQ(allowedAfter, expected);
  EXPECT_EQ(rig.wizard->selectedPath, "/srv/qold");

  // A folder of the wrong version: Next and leaving the field do nothing.
  rig.wizard->OnNext();
  rig.wizard->OnPathKillFocus();
  EXPECT_EQ(rig.wizard->State(), WizardState::kEnterPath);
  EXPECT_EQ(rig.view.updateStarts, 0);

  // Leaving the field with an accepted folder starts the update at once.
  rig.wizard->OnPathChanged("/srv/q");
  rig.wizard->OnPathKillFocus();
  EXPECT_EQ(rig.wizard->State(), WizardState::kUpdateStarted);
  EXPECT_EQ(rig.view.updateStarts, 1);
  std::vector<UpdateRequest> requests = rig.UpdateRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].installPath, "/srv/q");
}

TEST(WizardTest, WithoutValidationAnyFolderButAnEmptyOneStartsTheUpdate) {
  WizardRig rig;
  rig.EnterPath(0);
  rig.wizard->OnPathChanged("");
  rig.wizard->OnNext();
  rig.wizard->OnPathKillFocus();
  EXPECT_EQ(rig.wizard->State(), WizardState::kEnterPath);
  EXPECT_FALSE(rig.wizard->EnterFolder(""));
  EXPECT_EQ(rig.wizard->State(), WizardState::kEnterPath);
  EXPECT_EQ(rig.fake.Validations(), 0);

  rig.wizard->OnPathChanged("/not/an/installation");
  EXPECT_TRUE(rig.view.nextAllowed);
  rig.wizard->OnNext();
  EXPECT_EQ(rig.wizard->State(), WizardState::kUpdateStarted);
  std::vector<UpdateRequest> requests = rig.UpdateRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].installPath, "/not/an/installation");
  EXPECT_EQ(rig.fake.Validations(), 0);
}

TEST(WizardTest, FolderPickerSetsThePathOrLeavesItWhenCancelled) {
  WizardRig rig;
  rig.fake.acceptedFolders = {"/picked"};
  rig.EnterPath(1);
  rig.wizard->TypeFolder("/typed");

  rig.view.pickerChooses = false;
  rig.wizard->OnBrowse();
  EXPECT_EQ(rig.wizard->selectedPath, "/typed");
  EXPECT_EQ(rig.view.pathField, "/typed");
  EXPECT_FALSE(rig.view.nextAllowed);

  rig.view.pickerChooses = true;
  rig.view.pickerFolder = "/picked";
  rig.wizard->OnBrowse();
  EXPECT_EQ(rig.wizard->selectedPath, "/picked");
  EXPECT_EQ(rig.view.pathField, "/picked");
  EXPECT_TRUE(rig.view.nextAllowed);
  EXPECT_EQ(rig.view.pickerTitles,
            (std::vector<std::string>{"Current folder is:", "Current folder is:"}));
  EXPECT_EQ(rig.wizard->State(), WizardState::kEnterPath);
}

// The road with a scan -------------------------------------------------------

TEST(WizardTest, ScanStartsOnTheFirstTickAndShowsItsFolderAfterFifteenTicks) {
  WizardRig rig;
  rig.Start(ScanSettings());
  rig.Ticks(1);
  EXPECT_EQ(rig.wizard->State(), WizardState::kScanning);
  ASSERT_TRUE(rig.scan.Thread().WaitUntilServing());
  EXPECT_EQ(rig.scan.Thread().Calls(), 1);
  EXPECT_TRUE(rig.view.scanShown);
  EXPECT_EQ(rig.view.scanPositions, std::vector<uint32_t>{0});
  ASSERT_EQ(rig.scan.Requests().size(), 1u);
  EXPECT_EQ(rig.scan.Requests()[0].requiredVersion, 12);

  ASSERT_TRUE(rig.scan.Report([](ScanListener& listener) {
    listener.Drive("");
    listener.Listing("/home/*");
    for (int i = 0; i < 12345; ++i)
      listener.SubfolderListed();
  }));
  rig.Ticks(15);
  EXPECT_EQ(rig.view.statusHistory.size(), 1u);
  ASSERT_FALSE(rig.view.scanPositions.empty());
  // The bar goes round: the count of subfolders listed modulo its range.
  EXPECT_EQ(rig.view.scanPositions.back(), 2345u);
  rig.Ticks(1);
  EXPECT_EQ(rig.view.status, "Scanning for installations: /home/*");
  EXPECT_EQ(rig.scan.Thread().Calls(), 1);
  EXPECT_EQ(rig.wizard->State(), WizardState::kScanning);
}

TEST(WizardTest, ScanFindingNothingAsksForThePathAfterTheMessage) {
  WizardRig rig;
  rig.Start(ScanSettings());
  rig.Ticks(3);
  WizardState stateWhileOpen = WizardState::kNone;
  size_t statusesWhileOpen = 0;
  rig.view.onMessage = [&](const std::string&) {
    stateWhileOpen = rig.wizard->State();
    statusesWhileOpen = rig.view.statusHistory.size();
    rig.wizard->OnTimer();  // ticks arriving while the box is open do nothing
  };
  rig.TakeScan({});
  EXPECT_EQ(rig.view.messages,
            std::vector<std::string>{"No valid installation found during scan. Please give the "
                                     "path of your Quillmar installation"});
  EXPECT_EQ(stateWhileOpen, WizardState::kEnterPath);
  EXPECT_EQ(rig.wizard->State(), WizardState::kEnterPath);
  EXPECT_FALSE(rig.view.scanShown);
  EXPECT_TRUE(rig.view.folderAsked);
  EXPECT_EQ(rig.view.status, "Select the Update Path");
  // Path entry comes once, after the message.
  EXPECT_EQ(rig.view.statusHistory.size(), statusesWhileOpen + 1);
  // A scan that ends within the countdown never shows its folder.
  for (const std::string& text : rig.view.statusHistory) {
    EXPECT_EQ(text.find("Scanning for installations"), std::string::npos) << text;
  }
}

TEST(WizardTest, ScanFindingOneInstallationUpdatesItWithoutAsking) {
  WizardRig rig;
  rig.Start(ScanSettings());
  rig.Ticks(1);
  rig.TakeScan({"/opt/quillmar"});
  EXPECT_EQ(rig.wizard->State(), WizardState::kUpdateStarted);
  EXPECT_TRUE(rig.view.messages.empty());
  EXPECT_FALSE(rig.view.choiceShown);
  EXPECT_FALSE(rig.view.scanShown);
  EXPECT_EQ(rig.view.updateStarts, 1);
  EXPECT_EQ(rig.wizard->FoundInstallations(), std::vector<std::string>{});
  std::vector<UpdateRequest> requests = rig.UpdateRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  // The scan's road hands the update the package's settings as well, and a
  // found folder is always checked again.
  EXPECT_EQ(requests[0].installPath, "/opt/quillmar");
  EXPECT_EQ(requests[0].requiredVersion, 12);
  EXPECT_EQ(requests[0].runInstaller, 1);
  EXPECT_EQ(requests[0].screenPathMode, 1);
  EXPECT_EQ(requests[0].removalList, "\\Docs\\*:\\old.dll");
  EXPECT_TRUE(requests[0].verifyVersion);
}

TEST(WizardTest, EachChoiceSortedWithoutRegardToCaseLeadsToItsOwnFolder) {
  // The deeper folder is found first, so sorting moves it behind its parent;
  // "/archive" goes before "/Backup" whatever the case.
  const std::vector<std::string> found = {"/data/q/site2", "/data/q", "/Backup/q", "/archive/q"};
  const std::vector<std::string> sorted = {"/archive/q", "/Backup/q", "/data/q", "/data/q/site2"};
  for (size_t choice = 0; choice < found.size(); ++choice) {
    SCOPED_TRACE(choice);
    WizardRig rig;
    rig.Start(ScanSettings());
    rig.Ticks(1);
    rig.TakeScan(found);
    EXPECT_EQ(rig.wizard->State(), WizardState::kChooseInstall);
    EXPECT_EQ(rig.wizard->Question(), OpenQuestion::kChooseInstallation);
    EXPECT_EQ(rig.view.status, "Please select the Quillmar installation to update:");
    EXPECT_TRUE(rig.view.choiceShown);
    EXPECT_FALSE(rig.view.scanShown);
    EXPECT_EQ(rig.view.offered, sorted);
    EXPECT_EQ(rig.wizard->FoundInstallations(), sorted);

    // Next without a selection, or with one outside the list, does nothing.
    rig.wizard->OnNext();
    rig.wizard->OnInstallationSelected(static_cast<int>(found.size()));
    rig.wizard->OnNext();
    EXPECT_EQ(rig.wizard->State(), WizardState::kChooseInstall);
    EXPECT_EQ(rig.view.updateStarts, 0);

    rig.wizard->OnInstallationSelected(static_cast<int>(choice));
    rig.wizard->OnNext();
    EXPECT_EQ(rig.wizard->State(), WizardState::kUpdateStarted);
    EXPECT_FALSE(rig.view.choiceShown);
    std::vector<UpdateRequest> requests = rig.UpdateRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].installPath, rig.view.offered[choice]);
  }
}

// The update -----------------------------------------------------------------

TEST(WizardTest, UpdateBarsFollowThePhases) {
  WizardRig rig;
  rig.StartUpdate("/q");
  EXPECT_TRUE(rig.view.updateShown);
  EXPECT_FALSE(rig.view.folderAsked);
  EXPECT_EQ(rig.view.updateStarts, 1);
  EXPECT_TRUE(rig.wizard->IsUpdateRunning());
  ASSERT_TRUE(rig.update.Thread().WaitUntilServing());

  rig.Ticks(1);
  EXPECT_EQ(rig.view.status, "Extracting Files");
  ASSERT_EQ(rig.view.overallPositions.size(), 1u);
  EXPECT_EQ(rig.view.overallPositions.back(), 0u);
  EXPECT_EQ(rig.view.phasePositions.back(), 0u);

  using Phase = UpdatePhase;
  struct Case {
    WizardState state;
    UpdatePhase phase;
    uint32_t phaseProgress;
    uint32_t overall;
    const char* text;
  };
  const Case cases[] = {
      {WizardState::kExtracting, Phase::kSpillTable, 0, 100, "Extracting Files"},
      {WizardState::kExtracting, Phase::kGunzipTable, 0, 200, "Extracting Files"},
      {WizardState::kExtracting, Phase::kReadTable, 0, 300, "Extracting Files"},
      {WizardState::kExtracting, Phase::kReadTable, 1008, 400, "Extracting Files"},
      {WizardState::kExtracting, Phase::kSpillPayload, 0, 400, "Extracting Files"},
      {WizardState::kExtracting, Phase::kGunzipPayload, 0, 1400, "Extracting Files"},
      {WizardState::kExtracting, Phase::kGunzipPayload, 537, 1937, "Extracting Files"},
      // Progress past a phase's whole stays in its span.
      {WizardState::kExtracting, Phase::kGunzipPayload, 2200, 2400, "Extracting Files"},
      {WizardState::kExtracting, Phase::kExtractPayload, 0, 2400, "Extracting Files"},
      {WizardState::kInstalling, Phase::kInstall, 0, 3400, "Updating Files"},
      {WizardState::kInstalling, Phase::kInstall, 999, 4399, "Updating Files"},
      {WizardState::kInstalling, Phase::kCleanUp, 0, 4400, "Updating Files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "phase " << static_cast<uint32_t>(c.phase) << " progress " << c.phaseProgress);
    ASSERT_TRUE(rig.update.Publish(c.state, c.phase, c.phaseProgress));
    rig.Ticks(1);
    EXPECT_EQ(rig.view.overallPositions.back(), c.overall);
    EXPECT_EQ(rig.view.phasePositions.back(), c.phaseProgress);
    EXPECT_EQ(rig.view.status, c.text);
    EXPECT_TRUE(rig.view.updateShown);
  }
  EXPECT_EQ(rig.view.overallPositions.size(), std::size(cases) + 1);
  rig.update.Return(UpdateReport());
}

// Changes undone after a failure or a stop are shown as such, with the
// phase bar following the undoing while the overall bar stays where the
// update got to.
TEST(WizardTest, UndoingShowsItsOwnProgressAndKeepsTheOverallBar) {
  WizardRig rig;
  rig.StartUpdate("/q");
  ASSERT_TRUE(rig.update.Thread().WaitUntilServing());
  ASSERT_TRUE(rig.update.Publish(WizardState::kInstalling, UpdatePhase::kInstall, 500));
  rig.Ticks(1);
  ASSERT_EQ(rig.view.overallPositions.back(), 3900u);
  for (uint32_t undone : {0u, 600u, 1000u}) {
    SCOPED_TRACE(undone);
    ASSERT_TRUE(rig.update.Publish([undone](UpdateStatus& status) {
      status.undoProgress = undone;
      status.undoing.store(true, std::memory_order_release);
    }));
    rig.Ticks(1);
    EXPECT_EQ(rig.view.status, "Undoing the update...");
    EXPECT_EQ(rig.view.overallPositions.back(), 3900u);
    EXPECT_EQ(rig.view.phasePositions.back(), undone);
  }
  rig.update.Return(UpdateReport());
}

TEST(WizardTest, FinishedStateShowsSuccessOrTheUpdatesSummary) {
  struct Case {
    bool failed;
    UpdateCause cause;
    EarlierUpdate recovery;
    std::string text;
  };
  const Case cases[] = {
      {false, UpdateCause::kNone, EarlierUpdate::kNone, "Update proces ready!"},
      {true, UpdateCause::kChangeFailed, EarlierUpdate::kNone,
       "Update failed: a file could not be installed; the installation was restored to what it "
       "was"},
      // A failure without a cause of its own still reads as one.
      {true, UpdateCause::kNone, EarlierUpdate::kNone, "Update failed"},
      // What the update did about an interrupted earlier update is a second
      // line, whatever became of this one.
      {false, UpdateCause::kNone, EarlierUpdate::kUndone,
       "Update proces ready!\nAn interrupted earlier update was undone first."},
      {true, UpdateCause::kPackageDamaged, EarlierUpdate::kCompleted,
       "Update failed: the update package is damaged; nothing was changed\nAn interrupted "
       "earlier update was completed first."},
  };
  for (const Case& c : cases) {
    // The real update publishes its report with state 11 itself; one that
    // only returns it has the worker thread publish it.
    for (bool published : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.text << (published ? " (published)" : " (returned)"));
      WizardRig rig;
      rig.StartUpdate("/q");
      UpdateReport report;
      if (c.failed) {
        report.Add({"copy", "/q/a.dll", 28, ""});
        report.cause = c.cause;
        if (c.cause == UpdateCause::kChangeFailed) {
          report.failedChange = FailedChange::kInstallFile;
          report.madeChanges = MadeChanges::kUndone;
        }
        report.outcome = UpdateOutcome::kRestored;
      }
      report.recovery = c.recovery;
      if (published) {
        ASSERT_TRUE(rig.update.Publish([&](UpdateStatus& status) {
          status.report = report;
          status.PublishState(WizardState::kFinished);
        }));
      }
      rig.update.Return(report);
      ASSERT_TRUE(WaitUntil([&] { return rig.wizard->State() == WizardState::kFinished; }));
      rig.Ticks(2);
      EXPECT_EQ(rig.view.status, c.text);
      EXPECT_TRUE(rig.view.resultShown);
      EXPECT_FALSE(rig.view.updateShown);
      EXPECT_FALSE(rig.wizard->IsUpdateRunning());
      EXPECT_EQ(rig.view.closeCount, 0);
      EXPECT_EQ(rig.wizard->Outcome(),
                c.failed ? UpdateOutcome::kRestored : UpdateOutcome::kUpdated);
    }
  }
}

// The update stores the final state before it launches the installer script
// and clears the staging folder. Exit waits for that without blocking the
// front end: it says the run is finishing, takes no second Exit, and a tick
// after the worker has returned closes the view.
TEST(WizardTest, ExitShowsFinishingUntilTheUpdateReturnsThenClosesTheView) {
  WizardRig rig;
  rig.StartUpdate("/q");
  bool returnedAtClose = false;
  rig.view.onClose = [&] { returnedAtClose = rig.update.Returned(); };
  ASSERT_TRUE(rig.update.Publish([](UpdateStatus& status) {
    status.SetPhase(UpdatePhase::kCleanUp);
    status.PublishState(WizardState::kFinished);
  }));
  rig.Ticks(1);
  EXPECT_TRUE(rig.view.resultShown);
  const std::string result = rig.view.status;

  rig.wizard->OnNext();
  EXPECT_EQ(rig.view.closeCount, 0);
  EXPECT_TRUE(rig.wizard->IsFinishing());
  EXPECT_EQ(rig.view.finishing, "Finishing: removing the staging folder...");
  rig.wizard->OnNext();
  rig.wizard->OnCancel();
  rig.Ticks(3);
  EXPECT_EQ(rig.view.closeCount, 0);
  EXPECT_EQ(rig.view.status, result);

  rig.update.Return(UpdateReport());
  ASSERT_TRUE(WaitUntil([&] {
    rig.Ticks(1);
    return rig.wizard->IsClosed();
  }));
  EXPECT_EQ(rig.view.closeCount, 1);
  EXPECT_TRUE(returnedAtClose);
  EXPECT_FALSE(rig.wizard->IsFinishing());
  EXPECT_EQ(rig.wizard->WorkerThread(), nullptr);
  EXPECT_EQ(rig.wizard->Outcome(), UpdateOutcome::kUpdated);
}

// Drives a new wizard to `state` by the roads a person takes.
void Reach(WizardRig& rig, WizardState state) {
  switch (state) {
    case WizardState::kStart:
      rig.Start(PathSettings(0));
      return;
    case WizardState::kScanning:
      rig.Start(ScanSettings());
      rig.Ticks(1);
      return;
    case WizardState::kChooseInstall:
      rig.Start(ScanSettings());
      rig.Ticks(1);
      rig.TakeScan({"/a/q", "/b/q"});
      return;
    case WizardState::kEnterPath:
      rig.EnterPath(0);
      return;
    case WizardState::kUpdateStarted:
      rig.StartUpdate();
      return;
    case WizardState::kExtracting:
    case WizardState::kInstalling:
      rig.StartUpdate();
      EXPECT_TRUE(rig.update.Publish(state, UpdatePhase::kSpillTable, 0));
      return;
    case WizardState::kFinished:
      rig.StartUpdate();
      rig.update.Return(UpdateReport());
      EXPECT_TRUE(WaitUntil([&] { return rig.wizard->State() == WizardState::kFinished; }));
      // The worker has returned: Exit closes at once.
      EXPECT_TRUE(platform::WaitForThread(rig.wizard->WorkerThread(), 10000));
      return;
    default:
      ADD_FAILURE() << "no road to state " << static_cast<int32_t>(state);
  }
}

TEST(WizardTest, CancelIsIgnoredWhileTheUpdateRuns) {
  struct Case {
    WizardState state;
    bool running;
    int closes;
  };
  const Case cases[] = {
      {WizardState::kStart, false, 1},         {WizardState::kScanning, false, 1},
      {WizardState::kChooseInstall, false, 1}, {WizardState::kEnterPath, false, 1},
      {WizardState::kUpdateStarted, true, 0},  {WizardState::kExtracting, true, 0},
      {WizardState::kInstalling, true, 0},     {WizardState::kFinished, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int32_t>(c.state));
    WizardRig rig;
    Reach(rig, c.state);
    ASSERT_EQ(rig.wizard->State(), c.state);
    EXPECT_EQ(rig.wizard->IsUpdateRunning(), c.running);
    rig.wizard->OnCancel();
    EXPECT_EQ(rig.view.closeCount, c.closes);
    EXPECT_EQ(rig.wizard->IsClosed(), c.closes == 1);
    // Cancelled before the update, the run ends as cancelled.
    if (c.closes == 1 && c.state != WizardState::kFinished) {
      EXPECT_EQ(rig.wizard->Outcome(), UpdateOutcome::kCancelled);
    }
    // The front ends send OK only when IsUpdateRunning() is false.
  }
}

TEST(WizardTest, NextDoesNothingOnceTheUpdateHasStarted) {
  WizardRig rig;
  rig.fake.acceptedFolders = {"/q"};
  rig.EnterPath(1);
  rig.wizard->TypeFolder("/q");
  rig.wizard->OnNext();
  for (WizardState state :
       {WizardState::kUpdateStarted, WizardState::kExtracting, WizardState::kInstalling}) {
    SCOPED_TRACE(static_cast<int32_t>(state));
    if (state != WizardState::kUpdateStarted) {
      ASSERT_TRUE(rig.update.Publish(state, UpdatePhase::kSpillTable, 0));
    }
    EXPECT_EQ(rig.wizard->State(), state);
    rig.wizard->OnNext();
    rig.wizard->OnPathKillFocus();
    EXPECT_FALSE(rig.wizard->EnterFolder("/q"));
  }
  EXPECT_EQ(rig.view.updateStarts, 1);
  EXPECT_EQ(rig.UpdateRequests(1).size(), 1u);
  EXPECT_EQ(rig.view.closeCount, 0);
}

}  // namespace
