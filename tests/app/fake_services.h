#pragma once

#include <string>
#include <vector>

#include "status/update_status.h"

// A scan and an update worker that stand in for the real ones in the front
// ends' tests: the scan hands over `scanResult` at once, and the worker
// records the folder it was given and finishes at once, successfully.
namespace fake_services {

inline std::vector<std::string> scanResult;
inline std::vector<std::string> updatedFolders;

inline void Scan() {
  UpdateStatus& status = Status();
  status.installCount = 0;
  for (const std::string& folder : scanResult)
    status.foundInstalls[status.installCount++] = folder;
  status.PublishState(WizardState::kScanDone);
}

inline unsigned long Worker(void*) {
  updatedFolders.push_back(Status().installPath);
  Status().PublishState(WizardState::kFinished);
  return 0;
}

inline void Clear() {
  scanResult.clear();
  updatedFolders.clear();
}

}  // namespace fake_services
