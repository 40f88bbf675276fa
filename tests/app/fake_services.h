#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/wizard_services.h"

// A scan and an update that stand in for the real ones in the front ends'
// tests: the scan finds `scanResult` at once, and the update records the
// folder it was given and succeeds at once. Each test makes its own.
class FakeServices {
 public:
  WizardServices Services() {
    WizardServices services;
    services.scanDrives = [this](const ScanRequest&, ScanListener& listener,
                                 const std::atomic<bool>&) {
      for (const std::string& folder : scanResult)
        listener.Found(folder);
      return scanResult;
    };
    services.validateInstallation = [this](const std::string& folder, uint16_t required) {
      for (const std::string& accepted : acceptedFolders) {
        if (accepted == folder)
          return required;
      }
      return static_cast<uint16_t>(0xffff);
    };
    services.runUpdate = [this](const UpdateRequest& request, UpdateStatus&, UpdateEvents&,
                                const std::atomic<bool>&) {
      std::lock_guard<std::mutex> guard(lock_);
      updatedFolders.push_back(request.installPath);
      return UpdateReport();
    };
    return services;
  }

  // The folders updated so far.
  std::vector<std::string> Updated() {
    std::lock_guard<std::mutex> guard(lock_);
    return updatedFolders;
  }

  std::vector<std::string> scanResult;
  // The folders the validator takes for installations of the required
  // version.
  std::vector<std::string> acceptedFolders;

 private:
  std::mutex lock_;
  std::vector<std::string> updatedFolders;
};
