#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/thread.h"
#include "status/update_phase.h"
#include "status/update_report.h"
#include "status/wizard_state.h"

inline constexpr int kMaxFoundInstalls = 32;

// The state of one run of the updater that its front end's thread, the scan
// thread and the update worker share. It belongs to the run (the wizard owns
// it) and is passed to each thread explicitly; nothing reaches it through a
// process-wide name. Fields that a thread reads while another changes them
// are atomic words; the rest are handed over before a thread starts or are
// published by a release store into wizardState (the timer loads it with
// acquire). currentScanDir is exchanged under a lock.
struct UpdateStatus {
  int32_t screenPathMode = 0;
  int32_t runInstaller = 0;
  uint64_t totalBytes = 0;
  uint32_t recordCount = 0;
  uint32_t progressStep = 0;
  // While the changes made so far are undone (after a failure or a stop):
  // how far, in thousandths; `undoing` is stored after the first value.
  std::atomic<uint32_t> undoProgress{0};
  std::atomic<bool> undoing{false};
  std::atomic<uint32_t> scanCounter{0};
  uint32_t installCount = 0;
  uint16_t requiredVersion = 0;
  std::atomic<platform::ThreadHandle> scanThread{nullptr};
  std::atomic<platform::ThreadHandle> workerThread{nullptr};
  std::array<std::string, kMaxFoundInstalls> foundInstalls;
  std::string scanRoot;
  std::string installPath;
  std::string removalList;
  // What failed during the update; written by the worker before it stores
  // state 11, which publishes it.
  UpdateReport report;

  // The scan thread replaces the folder being listed while the timer may be
  // copying it; both go through the lock so the timer gets a whole string.
  void SetCurrentScanDir(const std::string& pattern);
  std::string CurrentScanDir() const;

  // The wizard state. Every store goes through PublishState, a release
  // store, so that what a thread wrote before it is seen by the timer, whose
  // loads acquire.
  void PublishState(WizardState state) {
    wizardState_.store(static_cast<int32_t>(state), std::memory_order_release);
  }
  WizardState ObserveState() const {
    return static_cast<WizardState>(wizardState_.load(std::memory_order_acquire));
  }

  // The worker's phase and how far it has come within it, in thousandths.
  // Both live in one atomic word, so that the timer never pairs a phase just
  // begun with the progress the last one ended on: read as two words, the
  // bar would jump a whole phase ahead and fall back on the next tick. One
  // thread writes at a time; entering a phase starts its progress at 0 in
  // the same store.
  struct Progress {
    UpdatePhase phase = UpdatePhase::kNotStarted;
    uint32_t phaseProgress = 0;
  };
  void SetPhase(UpdatePhase phase) { progress_.store(Pack(phase, 0), std::memory_order_relaxed); }
  void SetPhaseProgress(uint32_t thousandths) {
    progress_.store(Pack(Phase(), thousandths), std::memory_order_relaxed);
  }
  Progress ObserveProgress() const {
    uint64_t word = progress_.load(std::memory_order_relaxed);
    return {static_cast<UpdatePhase>(word >> 32), static_cast<uint32_t>(word)};
  }
  UpdatePhase Phase() const { return ObserveProgress().phase; }
  uint32_t PhaseProgress() const { return ObserveProgress().phaseProgress; }

 private:
  std::atomic<int32_t> wizardState_{0};
  static uint64_t Pack(UpdatePhase phase, uint32_t thousandths) {
    return static_cast<uint64_t>(phase) << 32 | thousandths;
  }
  static_assert(std::atomic<uint64_t>::is_always_lock_free);
  std::atomic<uint64_t> progress_{0};
  mutable std::mutex scanDirLock_;
  std::string currentScanDir_;
};
