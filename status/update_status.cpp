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
  phase.store(0);
  scanCounter.store(0);
  installCount = 0;
  requiredVersion = 0;
  wizardState.store(0);
  scanThread.store(nullptr);
  workerThread.store(nullptr);
  for (std::string& path : foundInstalls)
    path.clear();
  scanRoot.clear();
  installPath.clear();
  removalList.clear();
  report.Clear();
  SetCurrentScanDir(std::string());
}

UpdateStatus& Status() {
  // A function-local static is constructed before first use, on any thread.
  static UpdateStatus status;
  return status;
}
