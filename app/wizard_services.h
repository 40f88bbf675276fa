#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "status/scan_request.h"
#include "status/update_events.h"
#include "status/update_outcome.h"
#include "status/update_report.h"
#include "status/update_request.h"
#include "status/update_status.h"

// Scans the drives (see ScanDrives); runs on the scan thread.
using ScanFunction = std::function<std::vector<std::string>(
    const ScanRequest& request, ScanListener& listener, const std::atomic<bool>& stop)>;

// Carries out an update (see RunUpdate); runs on the update worker thread.
using UpdateFunction =
    std::function<UpdateReport(const UpdateRequest& request, UpdateStatus& status,
                               UpdateEvents& events, const std::atomic<bool>& stop)>;

// The routines of other layers that the wizard calls. The real programs take
// DefaultWizardServices(), which binds the drive scanner, the installation
// validator and the update; tests hand in fakes, so that every wizard path
// runs without scanning a disk or touching an installation.
struct WizardServices {
  ScanFunction scanDrives;
  // The installation version code of a folder, recognised as the package's
  // required version asks; a folder that holds an interrupted update counts
  // as the required version (see ValidateInstallationForUpdate).
  std::function<uint16_t(const std::string& folder, uint16_t requiredVersion)> validateInstallation;
  UpdateFunction runUpdate;
  // Whether a folder already holds exactly the files of the package (see
  // HoldsPackageFiles); empty: never.
  std::function<bool(const std::string& folder)> holdsPackage;
  // Called with the chosen folder just before the update would start. An
  // outcome means the update was carried out elsewhere (by a copy of the
  // program started with the rights the folder needs) and the run ends with
  // that outcome; none means the update starts here. Empty: always here.
  std::function<std::optional<UpdateOutcome>(const std::string& folder)> handOver;
  // Where the run is told, for the log; null tells nobody.
  UpdateEvents* events = nullptr;
};

// The real scanner, validator and update. Defined in
// wizard_services_default.cpp, which only the programs link, so that the
// wizard library stays free of them.
WizardServices DefaultWizardServices();

// The real update, which frees its staging folder in a process of the
// program's own (UpdateRequest::handOverCleanUp) so that the program ends
// without waiting for thousands of deletions: for the programs whose entry
// point takes that process's work (FreeHandedOverFolder) before anything else.
UpdateReport RunUpdateHandingOverCleanUp(const UpdateRequest& request, UpdateStatus& status,
                                         UpdateEvents& events, const std::atomic<bool>& stop);
