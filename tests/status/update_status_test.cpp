#include "status/update_status.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The scan thread fills the results, then publishes them with the store of
// state 3; a reader that has seen 3 sees every result. The folder being
// listed is replaced all the while and must always be read whole.
TEST(UpdateStatus, StoreOfStatePublishesResultsAndScanDirStaysWhole) {
  UpdateStatus status;
  status.PublishState(WizardState::kScanning);
  const std::string longA(300, 'a');
  const std::string longB(500, 'b');
  std::thread scanner([&] {
    for (int i = 0; i < 2000; ++i) {
      status.SetCurrentScanDir(i % 2 ? longA : longB);
      status.scanCounter.fetch_add(1, std::memory_order_relaxed);
    }
    for (int i = 0; i < kMaxFoundInstalls; ++i) {
      status.foundInstalls[i] = "install" + std::to_string(i);
    }
    status.installCount = kMaxFoundInstalls;
    status.PublishState(WizardState::kScanDone);
  });
  int torn = 0;
  while (status.ObserveState() != WizardState::kScanDone) {
    std::string seen = status.CurrentScanDir();
    if (!seen.empty() && seen != longA && seen != longB)
      ++torn;
  }
  EXPECT_EQ(status.installCount, 32u);
  EXPECT_EQ(status.foundInstalls[31], "install31");
  EXPECT_EQ(torn, 0);
  scanner.join();
  EXPECT_EQ(status.scanCounter.load(), 2000u);
}

TEST(UpdateStatus, WorkerProgressIsReadWhileItGrows) {
  UpdateStatus status;
  std::thread worker([&] {
    for (uint32_t phase = 1; phase <= 8; ++phase) {
      status.phaseProgress.store(0, std::memory_order_relaxed);
      status.SetPhase(static_cast<UpdatePhase>(phase));
      for (uint32_t i = 1; i <= 100; ++i)
        status.phaseProgress.store(i * 10, std::memory_order_relaxed);
    }
    status.PublishState(WizardState::kFinished);
  });
  UpdatePhase lastPhase = UpdatePhase::kNotStarted;
  while (status.ObserveState() != WizardState::kFinished) {
    UpdatePhase phase = status.Phase();
    EXPECT_GE(phase, lastPhase);
    EXPECT_LE(status.phaseProgress.load(std::memory_order_relaxed), 1000u);
    lastPhase = phase;
  }
  worker.join();
  EXPECT_EQ(status.Phase(), UpdatePhase::kCleanUp);
  EXPECT_EQ(status.phaseProgress.load(), 1000u);
}

}  // namespace
