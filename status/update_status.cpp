#include "status/update_status.h"

void UpdateStatus::SetCurrentScanDir(const std::string& pattern) {
  std::lock_guard<std::mutex> lock(scanDirLock_);
  currentScanDir_ = pattern;
}

std::string UpdateStatus::CurrentScanDir() const {
  std::lock_guard<std::mutex> lock(scanDirLock_);
  return currentScanDir_;
}

void UpdateStatus::Reset() {
  screenPathMode = 0;
  runInstaller = 0;
  totalBytes = 0;
  recordCount = 0;
  progressStep = 0;
  phaseProgress.store(0);
  phase_.store(0);
  scanCounter.store(0);
  installCount = 0;
  requiredVersion = 0;
  wizardState_.store(0);
  scanThread.store(nullptr);
  workerThread.store(nullptr);
  for (std::string& path : foundInstalls)
    path.clear();
  scanRoot.clear();
  installPath.clear();
  removalList.clear();
  events = nullptr;
  dryRun = false;
  verifyVersion = false;
  stopRequested.store(false);
  report.Clear();
  SetCurrentScanDir(std::string());
}

UpdateStatus& Status() {
  // Made on first use, on any thread, and deliberately never deleted: Cancel
  // during a scan returns from main while the detached scan thread may still
  // be writing here, so the block must outlive every static destructor.
  static UpdateStatus* const status = new UpdateStatus();
  return *status;
}
