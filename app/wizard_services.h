#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/thread.h"
#include "status/update_events.h"
#include "status/update_outcome.h"

// The routines of other layers that the wizard calls. The real programs take
// DefaultWizardServices(), which binds the drive scanner, the installation
// validator and the update worker; tests hand in fakes, so that every wizard
// path runs without scanning a disk or touching an installation.
struct WizardServices {
  // Resets installCount, starts the scan thread and stores its handle in
  // Status().scanThread; returns at once.
  std::function<void()> startScan;
  // The installation version code of a folder, recognised as the package's
  // required version asks; a folder that holds an interrupted update counts
  // as the required version (see ValidateInstallationForUpdate).
  std::function<uint16_t(const std::string& folder, uint16_t requiredVersion)> validateInstallation;
  // The body of the update worker thread, started with no argument.
  platform::ThreadProc updateWorker = nullptr;
  // Called with the chosen folder just before the update would start. An
  // outcome means the update was carried out elsewhere (by a copy of the
  // program started with the rights the folder needs) and the run ends with
  // that outcome; none means the update starts here. Empty: always here.
  std::function<std::optional<UpdateOutcome>(const std::string& folder)> handOver;
  // Where the run is told, for the log; null tells nobody.
  UpdateEvents* events = nullptr;
};

// The real scanner, validator and worker. Defined in wizard_services_default.cpp,
// which only the programs link, so that the wizard library stays free of them.
WizardServices DefaultWizardServices();
