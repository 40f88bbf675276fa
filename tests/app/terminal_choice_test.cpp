// The terminal front end's questions, driven through its standard input with
// a fake scan and worker, so that several installations can be offered
// without walking the machine's disks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "app/terminal/terminal_updater.h"
#include "app/wizard.h"
#include "status/update_status.h"
#include "tests/app/fake_services.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;

// An update during whose run the terminal hangs up: it waits for the stop
// that the signal must lead to, and ends as a stopped update ends.
UpdateReport HungUpUpdate(const UpdateRequest& request, const std::atomic<bool>& stop,
                          bool* stopSeen) {
  std::raise(SIGHUP);
  for (int i = 0; i < 500 && !stop.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  *stopSeen = stop.load();
  UpdateReport report;
  report.Add({"update", request.installPath, 0, "stopped at the user's request"});
  report.outcome = UpdateOutcome::kCancelled;
  report.cause = UpdateCause::kStopped;
  report.madeChanges = MadeChanges::kUndone;
  return report;
}

// Makes standard input read `text`, then its end, while the object lives.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& text) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
  }
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

class TerminalChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The front end wants the three package resources in its executable.
    testing_support::PackageDescription description;
    description.settings.scanDrives = 1;
    description.settings.requiredVersion = 12;
    description.files = {{"a", "x"}};
    package = std::make_unique<testing_support::ScopedPackage>(
        dir / "updater",
        testing_support::CompressParts(testing_support::BuildPackageParts(description)));
  }
  void TearDown() override { package.reset(); }

  // Services whose validator takes every folder.
  static WizardServices Services(FakeServices& fake) {
    WizardServices services = fake.Services();
    services.validateInstallation = [](const std::string&, uint16_t) { return uint16_t{12}; };
    return services;
  }

  UpdateOutcome Run(const Options& options, const WizardServices& services,
                    const std::string& input, std::string* output) {
    StdinFrom stdinText(input);
    testing::internal::CaptureStdout();
    Console console;
    UpdateOutcome status = RunTerminalUpdater(options, console, services);
    *output = testing::internal::GetCapturedStdout();
    return status;
  }

  TempDir dir;
  std::unique_ptr<testing_support::ScopedPackage> package;
};

TEST_F(TerminalChoiceTest, NumberedChoiceUpdatesTheChosenInstallation) {
  // Found deeper folder first; the list is sorted, and each number still
  // leads to its own folder. Wrong answers are asked again.
  FakeServices fake;
  fake.scanResult = {"/srv/quillmar/site2", "/srv/quillmar", "/opt/quillmar"};
  std::string output;
  UpdateOutcome status = Run(Options(), Services(fake), "7\nsecond\n3\n", &output);
  EXPECT_EQ(status, UpdateOutcome::kUpdated) << output;
  EXPECT_EQ(fake.Updated(), std::vector<std::string>{"/srv/quillmar/site2"});
  EXPECT_NE(output.find("  1) /opt/quillmar\n  2) /srv/quillmar\n  3) /srv/quillmar/site2\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Please give a number from 1 to 3."), std::string::npos) << output;
}

TEST_F(TerminalChoiceTest, YesUpdatesASingleInstallationButNeverChoosesAmongSeveral) {
  struct Case {
    std::vector<std::string> found;
    UpdateOutcome status;
    std::string updated;
    std::string says;
  };
  const Case cases[] = {
      {{"/opt/quillmar"}, UpdateOutcome::kUpdated, "/opt/quillmar", "Update proces ready!"},
      {{"/b/q", "/a/q"},
       UpdateOutcome::kNoInstallationChosen,
       "",
       "Found /a/q\nFound /b/q\nSeveral installations"},
      {{}, UpdateOutcome::kNoInstallationFound, "", "No valid installation found during scan."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    FakeServices fake;
    fake.scanResult = c.found;
    Options options;
    options.yes = true;
    std::string output;
    EXPECT_EQ(Run(options, Services(fake), "", &output), c.status) << output;
    EXPECT_EQ(fake.Updated(),
              c.updated.empty() ? std::vector<std::string>() : std::vector<std::string>{c.updated});
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    if (c.status != UpdateOutcome::kUpdated) {
      EXPECT_NE(output.find("--path"), std::string::npos) << output;
    }
  }
}

// Ctrl-C, a hang-up or a kill's SIGTERM while the update runs has the
// update stop (it undoes its changes) and the run end once it has: the
// program is not ended half way.
TEST_F(TerminalChoiceTest, AHangUpDuringTheUpdateStopsItAndWaitsForItsEnd) {
  FakeServices fake;
  WizardServices services = Services(fake);
  bool stopSeen = false;
  services.runUpdate = [&stopSeen](const UpdateRequest& request, UpdateStatus&, UpdateEvents&,
                                   const std::atomic<bool>& stop) {
    return HungUpUpdate(request, stop, &stopSeen);
  };
  Options options;
  options.path = dir.path();
  options.yes = true;
  std::string output;
  EXPECT_EQ(Run(options, services, "", &output), UpdateOutcome::kCancelled) << output;
  EXPECT_TRUE(stopSeen);
  EXPECT_NE(output.find("Stopping: the update undoes the changes it has made"), std::string::npos)
      << output;
  EXPECT_NE(output.find("Update cancelled; the installation was restored"), std::string::npos)
      << output;
}

}  // namespace
