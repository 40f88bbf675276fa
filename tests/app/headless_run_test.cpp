// The wizard run without a window, with the command line answering its
// questions: each way a run ends has its own outcome, as the silent updater
// and the terminal report it. A fake scan and worker stand in for the disks.

#include "app/headless_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/path.h"
#include "status/update_status.h"
#include "tests/app/fake_services.h"
#include "tests/app/recording_view.h"
#include "tests/support/installation.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;

// Records what the run tells.
class NoteRecorder : public UpdateEvents {
 public:
  void Note(const std::string& text) override { notes.push_back(text); }
  bool Told(const std::string& part) const {
    for (const std::string& note : notes) {
      if (note.find(part) != std::string::npos)
        return true;
    }
    return false;
  }
  std::vector<std::string> notes;
};

class HeadlessRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install = dir / "Quillmar";
    older = dir / "Quillmar 4";
    testing_support::MakeTree(install, {{"system/", ""}});
    testing_support::MakeTree(older, {{"system/", ""}});
  }
  void TearDown() override { package.reset(); }

  // An updater that carries a package asking for version 12, with or
  // without a drive scan.
  void Stamp(bool scan) {
    testing_support::PackageDescription description;
    description.settings.scanDrives = scan ? 1 : 0;
    description.settings.validatePath = 1;
    description.settings.requiredVersion = 12;
    description.files = {{"a", "x"}};
    // The package before goes first: it hands the resource lookups back.
    package.reset();
    package = std::make_unique<testing_support::ScopedPackage>(
        dir / "updater",
        testing_support::CompressParts(testing_support::BuildPackageParts(description)));
  }

  // Runs the updater with `fake` standing in for the disks; the validator
  // takes only `install` for an installation of the required version.
  UpdateOutcome Run(FakeServices& fake, const AutopilotSettings& settings,
                    const std::function<void(WizardServices&)>& adjust = nullptr) {
    fake.acceptedFolders = {install};
    WizardServices services = fake.Services();
    services.events = &notes;
    if (adjust)
      adjust(services);
    RecordingView view;
    HeadlessRun run(view, services, settings);
    UpdateOutcome outcome = run.Run();
    messages = view.messages;
    // A run of an updater without a package ends before it begins.
    EXPECT_EQ(view.closeCount, package ? 1 : 0);
    return outcome;
  }

  static AutopilotSettings Silent(const std::string& folder) {
    AutopilotSettings settings;
    settings.folder = folder;
    settings.askNothing = true;
    settings.exitWhenFinished = true;
    return settings;
  }

  TempDir dir;
  std::string install;
  std::string older;
  std::unique_ptr<testing_support::ScopedPackage> package;
  NoteRecorder notes;
  // What the last run showed the user in messages.
  std::vector<std::string> messages;
};

TEST_F(HeadlessRunTest, EachWayARunEndsHasItsOwnOutcome) {
  struct Case {
    const char* name;
    bool scan;
    std::vector<std::string> found;
    std::string folder;  // relative to the test folder; "" for none
    UpdateOutcome outcome;
    std::string updated;  // relative to the test folder; "" for none
    std::string told;
  };
  const Case cases[] = {
      {"folder given",
       false,
       {},
       "Quillmar",
       UpdateOutcome::kUpdated,
       "Quillmar",
       "Installation: "},
      {"folder given with a trailing separator",
       false,
       {},
       "Quillmar/",
       UpdateOutcome::kUpdated,
       "Quillmar",
       "Installation: "},
      {"folder given replaces the scan",
       true,
       {"/elsewhere"},
       "Quillmar",
       UpdateOutcome::kUpdated,
       "Quillmar",
       "Installation: "},
      {"folder of another version",
       false,
       {},
       "Quillmar 4",
       UpdateOutcome::kWrongInstallation,
       "",
       "Quillmar 4 is not a Quillmar installation."},
      {"no such folder",
       false,
       {},
       "missing",
       UpdateOutcome::kWrongInstallation,
       "",
       "There is no folder"},
      {"no folder where the package asks for one",
       false,
       {},
       "",
       UpdateOutcome::kNoInstallationFound,
       "",
       "needs the folder of the installation"},
      {"the scan finds none",
       true,
       {},
       "",
       UpdateOutcome::kNoInstallationFound,
       "",
       "No valid installation found during scan"},
      {"the scan finds one",
       true,
       {"/opt/q"},
       "",
       UpdateOutcome::kUpdated,
       "/opt/q",
       "Installation: /opt/q"},
      {"the scan finds several",
       true,
       {"/srv/q", "/opt/q"},
       "",
       UpdateOutcome::kNoInstallationChosen,
       "",
       "Several installations were found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notes.notes.clear();
    Stamp(c.scan);
    FakeServices fake;
    fake.scanResult = c.found;
    UpdateOutcome outcome = Run(fake, Silent(c.folder.empty() ? "" : dir / c.folder));
    EXPECT_EQ(outcome, c.outcome);
    std::vector<std::string> expected;
    if (!c.updated.empty())
      expected.push_back(c.updated[0] == '/' ? c.updated : dir / c.updated);
    EXPECT_EQ(fake.Updated(), expected);
    EXPECT_TRUE(notes.Told(c.told)) << testing::PrintToString(notes.notes);
  }
}

TEST_F(HeadlessRunTest, UpdateHandedOverEndsWithTheOutcomeOfTheOtherCopy) {
  Stamp(false);
  FakeServices fake;
  std::vector<std::string> handedOver;
  auto handOverRestored = [&handedOver](WizardServices& services) {
    services.handOver = [&handedOver](const std::string& folder) -> std::optional<UpdateOutcome> {
      handedOver.push_back(folder);
      return UpdateOutcome::kRestored;
    };
  };
  EXPECT_EQ(Run(fake, Silent(install), handOverRestored), UpdateOutcome::kRestored);
  EXPECT_EQ(handedOver, std::vector<std::string>{install});
  EXPECT_TRUE(fake.Updated().empty()) << "the first copy must not update as well";

  // A hand-over that declines leaves the update to this copy.
  auto handOverDeclined = [](WizardServices& services) {
    services.handOver = [](const std::string&) -> std::optional<UpdateOutcome> {
      return std::nullopt;
    };
  };
  EXPECT_EQ(Run(fake, Silent(install), handOverDeclined), UpdateOutcome::kUpdated);
  EXPECT_EQ(fake.Updated(), std::vector<std::string>{install});
}

// The messages a damaged package asks for (an entry that names another
// record and lacks the magic) are shown once each, in order, when the update
// ends, and go to the log as the wizard's own messages do.
TEST_F(HeadlessRunTest, ThePackagesMessagesAreShownOnceWhenTheUpdateEnds) {
  Stamp(false);
  FakeServices fake;
  auto damagedEntry = [](WizardServices& services) {
    services.runUpdate = [](const UpdateRequest& request, UpdateStatus&, UpdateEvents&,
                            const std::atomic<bool>&) {
      UpdateReport report;
      report.Add(platform::MakeTextError("extract", request.installPath, "not its record's"));
      report.outcome = UpdateOutcome::kPackageDamaged;
      report.cause = UpdateCause::kPackageDamaged;
      report.messages = {PackageMessage::kWrongEntry, PackageMessage::kBadMagic};
      return report;
    };
  };
  EXPECT_EQ(Run(fake, Silent(install), damagedEntry), UpdateOutcome::kPackageDamaged);
  const std::vector<std::string> shown = {"Error in extracting Files",
                                          "Error in extracting Files 2"};
  EXPECT_EQ(messages, shown);
  std::vector<std::string> logged;
  for (const std::string& note : notes.notes) {
    if (note.rfind("Message: ", 0) == 0)
      logged.push_back(note.substr(9));
  }
  EXPECT_EQ(logged, shown);
}

TEST_F(HeadlessRunTest, AnUpdaterWithoutAPackageEndsAsDamagedWithoutStarting) {
  FakeServices fake;
  EXPECT_EQ(Run(fake, Silent(install)), UpdateOutcome::kPackageDamaged);
  EXPECT_TRUE(fake.Updated().empty());
  EXPECT_TRUE(notes.Told("carries no update package"));
}

}  // namespace
