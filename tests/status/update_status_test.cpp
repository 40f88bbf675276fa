#include "status/update_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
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

// The timer reads the phase and its progress while the worker moves them.
// Within a phase the progress read never falls back: a phase just entered
// is never seen with the progress the one before it ended on. The worker
// goes through the phases again and again until the reader has seen many
// phase changes; each time through is numbered, and two reads are compared
// only when no new time began around either.
TEST(UpdateStatus, WorkerProgressIsReadWhileItGrowsAndNeverGoesBack) {
  constexpr int kChangesToSee = 5000;
  UpdateStatus status;
  std::atomic<int> round{0};
  std::atomic<bool> enough{false};
  std::thread worker([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int r = 1; !enough.load() && std::chrono::steady_clock::now() < deadline; ++r) {
      status.SetPhase(UpdatePhase::kNotStarted);
      round.store(r);
      for (uint32_t phase = 1; phase <= 8; ++phase) {
        status.SetPhase(static_cast<UpdatePhase>(phase));
        for (uint32_t i = 1; i <= 100; ++i)
          status.SetPhaseProgress(i * 10);
      }
    }
    status.PublishState(WizardState::kFinished);
  });
  UpdateStatus::Progress last;
  int lastRound = -1;
  int changesSeen = 0;
  std::string fault;
  while (status.ObserveState() != WizardState::kFinished) {
    const int before = round.load();
    const UpdateStatus::Progress seen = status.ObserveProgress();
    // The next time's return to phase 0 comes before its number is stored.
    const bool sameRound =
        round.load() == before && before == lastRound && seen.phase != UpdatePhase::kNotStarted;
    const bool forward = seen.phaseProgress <= 1000u &&
                         (!sameRound || seen.phase > last.phase ||
                          (seen.phase == last.phase && seen.phaseProgress >= last.phaseProgress));
    if (!forward && fault.empty()) {
      fault = "phase " + std::to_string(static_cast<uint32_t>(last.phase)) + " at " +
              std::to_string(last.phaseProgress) + ", then phase " +
              std::to_string(static_cast<uint32_t>(seen.phase)) + " at " +
              std::to_string(seen.phaseProgress);
    }
    if (sameRound && seen.phase != last.phase && ++changesSeen == kChangesToSee)
      enough.store(true);
    last = seen;
    lastRound = before;
  }
  worker.join();
  EXPECT_EQ(fault, "");
  EXPECT_EQ(status.Phase(), UpdatePhase::kCleanUp);
  EXPECT_EQ(status.PhaseProgress(), 1000u);
  // With one core for both threads the reader seldom runs while a time
  // through the phases is under way, and has seen too little to tell.
  if (changesSeen < kChangesToSee)
    GTEST_SKIP() << "the reader saw " << changesSeen << " phase changes beside the worker";
}

}  // namespace
