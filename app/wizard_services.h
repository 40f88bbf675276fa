#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/thread.h"

// The routines of other layers that the wizard calls. The real programs take
// DefaultWizardServices(), which binds the drive scanner, the installation
// validator and the update worker; tests hand in fakes, so that every wizard
// path runs without scanning a disk or touching an installation.
struct WizardServices {
  // Resets installCount, starts the scan thread and stores its handle in
  // Status().scanThread; returns at once.
  std::function<void()> startScan;
  // The installation version code of a folder, recognised as the package's
  // required version asks.
  std::function<uint16_t(const std::string& folder, uint16_t requiredVersion)> validateInstallation;
  // The body of the update worker thread, started with no argument.
  platform::ThreadProc updateWorker = nullptr;
};

// The real scanner, validator and worker. Defined in wizard_services_default.cpp,
// which only the programs link, so that the wizard library stays free of them.
WizardServices DefaultWizardServices();
