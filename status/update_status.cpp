/*
 * Stores and copies out the scan's current pattern under one mutex.
 */
#include "status/update_status.h"

void UpdateStatus::SetCurrentScanDir(const std::string& pattern) {
  std::lock_guard<std::mutex> lock(scanDirLock_);
  currentScanDir_ = pattern;
}

std::string UpdateStatus::CurrentScanDir() const {
  std::lock_guard<std::mutex> lock(scanDirLock_);
  // The returned copy is made before the guard unlocks.
  return currentScanDir_;
}
