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
  std::atomic<uint32_t> phaseProgress{0};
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

  // The worker's phase: one writing thread at a time, read by the timer as a
  // single word while it changes.
  void SetPhase(UpdatePhase phase) {
    phase_.store(static_cast<uint32_t>(phase), std::memory_order_relaxed);
  }
  UpdatePhase Phase() const {
    return static_cast<UpdatePhase>(phase_.load(std::memory_order_relaxed));
  }

 private:
  std::atomic<int32_t> wizardState_{0};
  std::atomic<uint32_t> phase_{0};
  mutable std::mutex scanDirLock_;
  std::string currentScanDir_;
};
