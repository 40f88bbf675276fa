#include "app/wizard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "status/update_status.h"
#include "tests/app/recording_view.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/test_settings.h"

namespace {

using testing_support::TempDir;

std::atomic<int> workerRuns{0};
std::atomic<bool> workerFinished{false};

unsigned long QuickWorker(void*) {
  ++workerRuns;
  workerFinished = true;
  return 0;
}

// Stands for a worker that still launches the installer script after it has
// stored the final state.
unsigned long SlowWorker(void*) {
  ++workerRuns;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  workerFinished = true;
  return 0;
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Status().Reset();
    workerRuns = 0;
    workerFinished = false;
    services.startScan = [this] { ++scansStarted; };
    services.validateInstallation = [this](const std::string& path, uint16_t) {
      ++validations;
      auto found = versions.find(path);
      return found == versions.end() ? uint16_t{0xffff} : found->second;
    };
    services.updateWorker = &QuickWorker;
  }

  void TearDown() override {
    // A worker started by the test must not outlive it.
    if (platform::ThreadHandle worker = Status().workerThread.exchange(nullptr)) {
      platform::WaitForThread(worker);
      platform::CloseThreadHandle(worker);
    }
    Status().Reset();
  }

  // A wizard after start-up with the given settings (the test program itself
  // carries no settings resource).
  Wizard& Start(const UpdateSettings& settings) {
    wizard = std::make_unique<Wizard>(view, services);
    wizard->OnInitDialog();
    wizard->settings = settings;
    return *wizard;
  }

  void Ticks(int count) {
    for (int i = 0; i < count; ++i)
      wizard->OnTimer();
  }

  // The scan thread's hand-over: results first, then state 3.
  void FinishScan(const std::vector<std::string>& folders) {
    for (size_t i = 0; i < folders.size(); ++i)
      Status().foundInstalls[i] = folders[i];
    Status().installCount = static_cast<uint32_t>(folders.size());
    Status().PublishState(WizardState::kScanDone);
  }

  static UpdateSettings ScanSettings() {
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

  static UpdateSettings PathSettings(int validatePath) {
    UpdateSettings settings = ScanSettings();
    settings.scanDrives = 0;
    settings.validatePath = validatePath;
    return settings;
  }

  RecordingView view;
  WizardServices services;
  std::map<std::string, uint16_t> versions;
  int scansStarted = 0;
  int validations = 0;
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

TEST_F(WizardTest, WithoutSettingsResourceTheIdentifierIsMinusOneAndTheDialogCarriesOn) {
  Wizard wiz(view, services);
  wiz.OnInitDialog();
  EXPECT_EQ(view.logLines, std::vector<std::string>{"Identifer from resource: -1"});
  EXPECT_EQ(wiz.settings.scanDrives, 0);
  EXPECT_EQ(view.texts[Control::kStatusText], "By: ");
  EXPECT_EQ(Status().ObserveState(), WizardState::kStart);
}

TEST_F(WizardTest, LoadsTheStampedSettingsResource) {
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
    RecordingView caseView;
    Wizard wiz(caseView, services);
    wiz.LoadSettings();
    EXPECT_EQ(caseView.logLines, std::vector<std::string>{c.line});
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

TEST_F(WizardTest, StartUpShowsTitleAndAuthorAndHidesTheLaterControls) {
  UpdateSettings settings = ScanSettings();
  settings.title = "Quillmar 5.2 update";
  StampedSettings stamped(EncodedRecord(settings));
  Wizard wiz(view, services);
  wiz.OnInitDialog();

  EXPECT_EQ(view.caption, "Quillmar 5.2 update");
  EXPECT_EQ(view.texts[Control::kTitleText], "Quillmar 5.2 update");
  EXPECT_TRUE(view.Shown(Control::kTitleText));
  EXPECT_EQ(view.texts[Control::kStatusText], "By: Quillmar team");
  for (Control hidden : {Control::kNextButton, Control::kInstallCombo, Control::kBrowseButton,
                         Control::kPathEdit, Control::kOverallBar, Control::kPhaseBar}) {
    EXPECT_FALSE(view.Shown(hidden)) << static_cast<int>(hidden);
  }
  EXPECT_TRUE(view.Shown(Control::kCancelButton));
  EXPECT_EQ(view.ranges[Control::kOverallBar], std::make_pair(0u, 10000u));
  EXPECT_EQ(view.ranges[Control::kPhaseBar], std::make_pair(0u, 1000u));
  EXPECT_EQ(Status().ObserveState(), WizardState::kStart);
  EXPECT_EQ(wiz.countdown, 15u);
}

// The road without a scan ----------------------------------------------------

TEST_F(WizardTest, WithoutScanPathEntryComesOnTheSixteenthTickWithTheSettingsCopied) {
  for (int validatePath : {0, 1}) {
    SCOPED_TRACE(validatePath);
    Status().Reset();
    view = RecordingView();
    Start(PathSettings(validatePath));
    Ticks(15);
    EXPECT_EQ(Status().ObserveState(), WizardState::kStart);
    EXPECT_FALSE(view.Shown(Control::kPathEdit));
    // Only the author line of start-up so far.
    EXPECT_EQ(view.statusHistory.size(), 1u);

    Ticks(1);
    EXPECT_EQ(Status().ObserveState(), WizardState::kEnterPath);
    EXPECT_EQ(view.texts[Control::kStatusText], "Select the Update Path");
    EXPECT_TRUE(view.Shown(Control::kPathEdit));
    EXPECT_TRUE(view.Shown(Control::kBrowseButton));
    EXPECT_TRUE(view.Shown(Control::kNextButton));
    EXPECT_EQ(view.Enabled(Control::kNextButton), validatePath == 0);
    EXPECT_EQ(scansStarted, 0);
    // The validator and the worker read these from the status block.
    EXPECT_EQ(Status().requiredVersion, 12);
    EXPECT_EQ(Status().runInstaller, 1);
    EXPECT_EQ(Status().screenPathMode, 1);
    EXPECT_EQ(Status().removalList, "\\Docs\\*:\\old.dll");
  }
}

TEST_F(WizardTest, TypedFolderEnablesNextOnlyWhileItHasTheRequiredVersion) {
  versions = {{"/srv/q", 12}, {"/srv/qold", 11}};
  Start(PathSettings(1));
  Ticks(16);
  std::vector<bool> enabledAfter;
  std::string typed;
  for (char c : std::string("/srv/qold")) {
    typed += c;
    view.texts[Control::kPathEdit] = typed;
    wizard->OnPathChanged();
    enabledAfter.push_back(view.Enabled(Control::kNextButton));
  }
  // Enabled exactly while the text reads "/srv/q"; "/srv/qo..." is not it.
  std::vector<bool> expected(9, false);
  expected[5] = true;
  EXPECT_EQ(enabledAfter, expected);
  EXPECT_EQ(wizard->selectedPath, "/srv/qold");

  // A folder of the wrong version: Next and leaving the field do nothing.
  wizard->OnNext();
  wizard->OnPathKillFocus();
  EXPECT_EQ(Status().ObserveState(), WizardState::kEnterPath);
  EXPECT_EQ(workerRuns, 0);

  // Leaving the field with an accepted folder starts the update at once.
  view.texts[Control::kPathEdit] = "/srv/q";
  wizard->OnPathChanged();
  wizard->OnPathKillFocus();
  EXPECT_EQ(Status().ObserveState(), WizardState::kUpdateStarted);
  EXPECT_EQ(Status().installPath, "/srv/q");
}

TEST_F(WizardTest, WithoutValidationAnyFolderButAnEmptyOneStartsTheUpdate) {
  Start(PathSettings(0));
  Ticks(16);
  view.texts[Control::kPathEdit] = "";
  wizard->OnNext();
  wizard->OnPathKillFocus();
  EXPECT_EQ(Status().ObserveState(), WizardState::kEnterPath);
  EXPECT_EQ(validations, 0);

  view.texts[Control::kPathEdit] = "/not/an/installation";
  wizard->OnPathChanged();
  EXPECT_TRUE(view.Enabled(Control::kNextButton));
  wizard->OnNext();
  EXPECT_EQ(Status().ObserveState(), WizardState::kUpdateStarted);
  EXPECT_EQ(Status().installPath, "/not/an/installation");
  EXPECT_EQ(validations, 0);
}

TEST_F(WizardTest, FolderPickerSetsThePathOrLeavesItWhenCancelled) {
  versions = {{"/picked", 12}};
  Start(PathSettings(1));
  Ticks(16);
  view.texts[Control::kPathEdit] = "/typed";
  wizard->OnPathChanged();

  view.pickerChooses = false;
  wizard->OnBrowse();
  EXPECT_EQ(wizard->selectedPath, "/typed");
  EXPECT_EQ(view.texts[Control::kPathEdit], "/typed");
  EXPECT_FALSE(view.Enabled(Control::kNextButton));

  view.pickerChooses = true;
  view.pickerFolder = "/picked";
  wizard->OnBrowse();
  EXPECT_EQ(wizard->selectedPath, "/picked");
  EXPECT_EQ(view.texts[Control::kPathEdit], "/picked");
  EXPECT_TRUE(view.Enabled(Control::kNextButton));
  EXPECT_EQ(view.pickerTitles,
            (std::vector<std::string>{"Current folder is:", "Current folder is:"}));
  EXPECT_EQ(Status().ObserveState(), WizardState::kEnterPath);
}

// The road with a scan -------------------------------------------------------

TEST_F(WizardTest, ScanStartsOnTheFirstTickAndShowsItsFolderAfterFifteenTicks) {
  Start(ScanSettings());
  Ticks(1);
  EXPECT_EQ(Status().ObserveState(), WizardState::kScanning);
  EXPECT_EQ(scansStarted, 1);
  EXPECT_TRUE(view.Shown(Control::kOverallBar));
  EXPECT_EQ(Status().requiredVersion, 12);
  EXPECT_EQ(Status().runInstaller, 1);
  EXPECT_EQ(Status().screenPathMode, 1);
  EXPECT_EQ(Status().removalList, "\\Docs\\*:\\old.dll");

  Status().SetCurrentScanDir("/home/*");
  Status().scanCounter = 12345;
  Ticks(15);
  EXPECT_EQ(view.statusHistory.size(), 1u);
  EXPECT_EQ(view.LastPosition(Control::kOverallBar), 2345u);
  Ticks(1);
  EXPECT_EQ(view.texts[Control::kStatusText], "Scanning for installations: /home/*");
  EXPECT_EQ(scansStarted, 1);
}

TEST_F(WizardTest, ScanFindingNothingAsksForThePathAfterTheMessage) {
  Start(ScanSettings());
  Ticks(3);
  WizardState stateWhileOpen = WizardState::kNone;
  view.onMessage = [&](const std::string&) {
    stateWhileOpen = Status().ObserveState();
    wizard->OnTimer();  // ticks arriving while the box is open do nothing
  };
  FinishScan({});
  Ticks(1);
  EXPECT_EQ(view.messages,
            std::vector<std::string>{"No valid installation found during scan. Please give the "
                                     "path of your Quillmar installation"});
  EXPECT_EQ(stateWhileOpen, WizardState::kEnterPath);
  EXPECT_EQ(Status().ObserveState(), WizardState::kEnterPath);
  EXPECT_FALSE(view.Shown(Control::kOverallBar));
  EXPECT_TRUE(view.Shown(Control::kPathEdit));
  EXPECT_EQ(view.texts[Control::kStatusText], "Select the Update Path");
  // A scan that ends within the countdown never shows its folder.
  for (const std::string& text : view.statusHistory) {
    EXPECT_EQ(text.find("Scanning for installations"), std::string::npos) << text;
  }
}

TEST_F(WizardTest, ScanFindingOneInstallationUpdatesItWithoutAsking) {
  Start(ScanSettings());
  Ticks(1);
  FinishScan({"/opt/quillmar"});
  Ticks(1);
  EXPECT_EQ(Status().ObserveState(), WizardState::kUpdateStarted);
  EXPECT_EQ(Status().installPath, "/opt/quillmar");
  EXPECT_TRUE(view.messages.empty());
  EXPECT_FALSE(view.Shown(Control::kInstallCombo));
  platform::ThreadHandle worker = Status().workerThread.load();
  ASSERT_NE(worker, nullptr);
  platform::WaitForThread(worker);
  EXPECT_EQ(workerRuns, 1);
}

TEST_F(WizardTest, EachSortedChoiceLeadsToItsOwnFolder) {
  // The deeper folder is found first, so sorting moves it behind its parent.
  const std::vector<std::string> found = {"/data/q/site2", "/data/q", "/backup/q"};
  for (size_t choice = 0; choice < found.size(); ++choice) {
    SCOPED_TRACE(choice);
    TearDown();
    SetUp();
    view = RecordingView();
    Start(ScanSettings());
    Ticks(1);
    FinishScan(found);
    Ticks(1);
    EXPECT_EQ(Status().ObserveState(), WizardState::kChooseInstall);
    EXPECT_EQ(view.texts[Control::kStatusText],
              "Please select the Quillmar installation to update:");
    EXPECT_TRUE(view.Shown(Control::kInstallCombo));
    EXPECT_TRUE(view.Shown(Control::kNextButton));
    EXPECT_EQ(view.comboItems, (std::vector<std::string>{"/backup/q", "/data/q", "/data/q/site2"}));

    // Next without a selection does nothing.
    wizard->OnNext();
    EXPECT_EQ(Status().ObserveState(), WizardState::kChooseInstall);

    view.comboSelection = static_cast<int>(choice);
    wizard->OnNext();
    EXPECT_EQ(Status().ObserveState(), WizardState::kUpdateStarted);
    EXPECT_EQ(Status().installPath, view.comboItems[choice]);
    EXPECT_FALSE(view.Shown(Control::kInstallCombo));
  }
}

// The update -----------------------------------------------------------------

TEST_F(WizardTest, UpdateBarsFollowThePhases) {
  Start(PathSettings(0));
  Ticks(16);
  view.texts[Control::kPathEdit] = "/q";
  wizard->OnNext();
  EXPECT_EQ(Status().installPath, "/q");
  EXPECT_FALSE(view.Shown(Control::kCancelButton));
  EXPECT_FALSE(view.Shown(Control::kNextButton));
  EXPECT_FALSE(view.Shown(Control::kPathEdit));
  EXPECT_FALSE(view.Shown(Control::kBrowseButton));
  EXPECT_TRUE(view.Shown(Control::kOverallBar));
  EXPECT_TRUE(view.Shown(Control::kPhaseBar));
  EXPECT_EQ(view.ranges[Control::kOverallBar], std::make_pair(0u, 4400u));
  EXPECT_EQ(view.ranges[Control::kPhaseBar], std::make_pair(0u, 1000u));
  platform::WaitForThread(Status().workerThread.load());

  Ticks(1);
  EXPECT_EQ(view.texts[Control::kStatusText], "Extracting Files");
  EXPECT_EQ(view.LastPosition(Control::kOverallBar), 0u);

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
      {WizardState::kExtracting, Phase::kExtractPayload, 0, 2400, "Extracting Files"},
      {WizardState::kInstalling, Phase::kInstall, 0, 3400, "Updating Files"},
      {WizardState::kInstalling, Phase::kInstall, 999, 4399, "Updating Files"},
      {WizardState::kInstalling, Phase::kCleanUp, 0, 4400, "Updating Files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "phase " << static_cast<uint32_t>(c.phase) << " progress " << c.phaseProgress);
    Status().SetPhase(c.phase);
    Status().phaseProgress = c.phaseProgress;
    Status().PublishState(c.state);
    Ticks(1);
    EXPECT_EQ(view.LastPosition(Control::kOverallBar), c.overall);
    EXPECT_EQ(view.LastPosition(Control::kPhaseBar), c.phaseProgress);
    EXPECT_EQ(view.texts[Control::kStatusText], c.text);
  }
}

TEST_F(WizardTest, FinishedStateShowsSuccessOrTheWorkersSummary) {
  struct Case {
    bool failed;
    std::string summary;
    std::string recovery;
    std::string text;
  };
  const Case cases[] = {
      {false, "", "", "Update proces ready!"},
      {true, "Update failed: 3 files could not be installed", "",
       "Update failed: 3 files could not be installed"},
      // What the worker did about an interrupted earlier update is a second
      // line, whatever became of this one.
      {false, "", "An interrupted earlier update was undone first.",
       "Update proces ready!\nAn interrupted earlier update was undone first."},
      {true, "Update failed: the update package is damaged; nothing was changed",
       "An interrupted earlier update was completed first.",
       "Update failed: the update package is damaged; nothing was changed\nAn interrupted "
       "earlier update was completed first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TearDown();
    SetUp();
    view = RecordingView();
    Start(PathSettings(0));
    Ticks(16);
    view.texts[Control::kPathEdit] = "/q";
    wizard->OnNext();
    if (c.failed) {
      Status().report.Add({"copy", "/q/a.dll", 28, ""});
      Status().report.summary = c.summary;
    }
    Status().report.recovery = c.recovery;
    Status().PublishState(WizardState::kFinished);
    Ticks(2);
    EXPECT_EQ(view.texts[Control::kStatusText], c.text);
    EXPECT_FALSE(view.Shown(Control::kOverallBar));
    EXPECT_FALSE(view.Shown(Control::kPhaseBar));
    EXPECT_FALSE(view.Shown(Control::kCancelButton));
    EXPECT_TRUE(view.Shown(Control::kNextButton));
    EXPECT_EQ(view.texts[Control::kNextButton], "Exit");
  }
}

TEST_F(WizardTest, ExitWaitsForTheWorkerThenClosesTheHandles) {
  services.updateWorker = &SlowWorker;
  Start(PathSettings(0));
  Ticks(16);
  view.texts[Control::kPathEdit] = "/q";
  wizard->OnNext();
  bool finishedAtClose = false;
  view.onClose = [&] { finishedAtClose = workerFinished; };
  // The worker stores the final state before it launches the script.
  Status().PublishState(WizardState::kFinished);
  Ticks(1);
  wizard->OnNext();
  EXPECT_EQ(view.closeCount, 1);
  EXPECT_TRUE(finishedAtClose);
  EXPECT_EQ(Status().workerThread.load(), nullptr);
  EXPECT_EQ(Status().scanThread.load(), nullptr);
}

TEST_F(WizardTest, OkAndCancelAreIgnoredWhileTheUpdateRuns) {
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
  Start(ScanSettings());
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int32_t>(c.state));
    Status().PublishState(c.state);
    EXPECT_EQ(wizard->IsUpdateRunning(), c.running);
    view.closeCount = 0;
    wizard->OnCancel();
    EXPECT_EQ(view.closeCount, c.closes);
    // The front ends send OK only when IsUpdateRunning() is false.
  }
}

TEST_F(WizardTest, NextDoesNothingOnceTheUpdateHasStarted) {
  versions = {{"/q", 12}};
  Start(PathSettings(1));
  Ticks(16);
  view.texts[Control::kPathEdit] = "/q";
  wizard->OnNext();
  platform::WaitForThread(Status().workerThread.load());
  for (WizardState state :
       {WizardState::kUpdateStarted, WizardState::kExtracting, WizardState::kInstalling}) {
    Status().PublishState(state);
    wizard->OnNext();
    wizard->OnPathKillFocus();
  }
  EXPECT_EQ(workerRuns, 1);
  EXPECT_EQ(view.closeCount, 0);
}

}  // namespace
