#include "app/wizard_services.h"

#include "discovery/scanner.h"
#include "discovery/validator.h"
#include "update/update_worker.h"

WizardServices DefaultWizardServices() {
  WizardServices services;
  services.startScan = [] { StartScan(); };
  // The wizard only ever gives whole folder paths.
  services.validateInstallation = [](const std::string& path) {
    return ValidateInstallation(path, 0);
  };
  services.updateWorker = &UpdateThreadProc;
  return services;
}
