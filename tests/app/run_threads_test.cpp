// The scan thread and the update worker that a run starts: what the scan
// thread records of the scan, that its handle is gone once it is over, and
// that ending the wizard asks a running scan to stop.

#include "app/run_threads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/wizard.h"
#include "tests/app/fake_services.h"
#include "tests/app/recording_view.h"
#include "tests/support/test_settings.h"

namespace {

std::vector<std::string> Folders(int count) {
  std::vector<std::string> folders;
  for (int i = 0; i < count; ++i)
    folders.push_back("/srv/q" + std::to_string(i) + "/");
  return folders;
}

// A scan that finds `folders` at once.
ScanFunction FindingAtOnce(std::vector<std::string> folders) {
  return [folders](const ScanRequest&, ScanListener& listener, const std::atomic<bool>&) {
    for (const std::string& folder : folders)
      listener.Found(folder);
    return folders;
  };
}

// Waits until the scan thread has handed the scan over and taken its handle
// out of the status block.
bool WaitForScanEnd(const RunShared& run) {
  return WaitUntil([&] {
    return run.status.ObserveState() == WizardState::kScanDone &&
           run.status.scanThread.load() == nullptr;
  });
}

TEST(RunThreads, ScanThreadRecordsTheFirst32InstallationsFoundAndLetsGoOfItsHandle) {
  auto run = std::make_shared<RunShared>();
  const std::vector<std::string> found = Folders(40);
  StartScanThread(run, FindingAtOnce(found), ScanRequest());
  ASSERT_TRUE(WaitForScanEnd(*run)) << "the scan's handle stayed in the status block";
  EXPECT_EQ(run->status.installCount, 32u);
  for (size_t i = 0; i < kMaxFoundInstalls; ++i)
    EXPECT_EQ(run->status.foundInstalls[i], found[i]) << i;
}

TEST(RunThreads, AScanOverBeforeItsHandleIsStoredLeavesNoHandleBehind) {
  // A scan that returns at once often ends before the starter has stored
  // its handle; whichever comes first, the handle must not stay.
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    auto run = std::make_shared<RunShared>();
    StartScanThread(run, FindingAtOnce({}), ScanRequest());
    ASSERT_TRUE(WaitForScanEnd(*run)) << "the scan's handle stayed in the status block";
    EXPECT_EQ(run->status.installCount, 0u);
  }
}

TEST(RunThreads, ScanThreadStartsCountingAfreshAndPassesTheRequestOn) {
  auto run = std::make_shared<RunShared>();
  run->status.installCount = 5;
  uint16_t requested = 0;
  ScanRequest request;
  request.requiredVersion = 12;
  StartScanThread(
      run,
      [&requested](const ScanRequest& given, ScanListener& listener, const std::atomic<bool>&) {
        requested = given.requiredVersion;
        listener.Found("/opt/q/");
        return std::vector<std::string>{"/opt/q/"};
      },
      request);
  ASSERT_TRUE(WaitForScanEnd(*run));
  EXPECT_EQ(requested, 12);
  EXPECT_EQ(run->status.installCount, 1u);
  EXPECT_EQ(run->status.foundInstalls[0], "/opt/q/");
}

TEST(RunThreads, EndingTheWizardAsksTheRunningScanToStop) {
  // OK (Exit), cancel and the wizard's end each ask the scan to stop; none
  // waits for it.
  const std::pair<const char*, std::function<void(std::unique_ptr<Wizard>&)>> ends[] = {
      {"OK", [](std::unique_ptr<Wizard>& wizard) { wizard->OnOK(); }},
      {"cancel", [](std::unique_ptr<Wizard>& wizard) { wizard->OnCancel(); }},
      {"destructor", [](std::unique_ptr<Wizard>& wizard) { wizard.reset(); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    SteppedScan scan;
    FakeServices fake;
    WizardServices services = fake.Services();
    services.scanDrives = scan.Function();
    RecordingView view;
    auto wizard = std::make_unique<Wizard>(view, services);
    wizard->OnInitDialog();
    wizard->settings = testing_support::TestSettings();
    wizard->settings.scanDrives = 1;
    wizard->OnTimer();
    ASSERT_TRUE(scan.Thread().WaitUntilServing());
    end(wizard);
    EXPECT_TRUE(scan.Thread().WaitUntilStopSeen()) << "the scan was not asked to stop";
    EXPECT_EQ(view.closeCount, wizard ? 1 : 0);
    EXPECT_TRUE(scan.Thread().WaitUntilServed());
  }
}

TEST(RunThreads, UpdateWorkerEndsTheRunWithTheReportItReturns) {
  auto run = std::make_shared<RunShared>();
  UpdateRequest request;
  request.installPath = "/opt/q";
  std::string updated;
  UpdateReport failed;
  failed.Add({"copy", "/opt/q/a.dll", 28, ""});
  failed.outcome = UpdateOutcome::kInstallationBlocked;
  platform::ThreadHandle worker = StartUpdateThread(
      run,
      [&](const UpdateRequest& given, UpdateStatus& status, UpdateEvents&,
          const std::atomic<bool>&) {
        updated = given.installPath;
        status.PublishState(WizardState::kInstalling);
        return failed;
      },
      request, UpdateEvents::None());
  ASSERT_NE(worker, nullptr);
  EXPECT_TRUE(platform::WaitForThread(worker));
  platform::CloseThreadHandle(worker);
  EXPECT_EQ(updated, "/opt/q");
  EXPECT_EQ(run->status.ObserveState(), WizardState::kFinished);
  EXPECT_EQ(run->status.report.outcome, UpdateOutcome::kInstallationBlocked);
  EXPECT_EQ(run->status.report.failures.size(), 1u);
}

}  // namespace
