#include "app/wizard_services.h"

#include "discovery/scanner.h"
#include "discovery/validator.h"
#include "update/update_worker.h"

WizardServices DefaultWizardServices() {
  WizardServices services;
  services.startScan = [] { StartScan(); };
  services.validateInstallation = &ValidateInstallationForUpdate;
  services.updateWorker = &UpdateThreadProc;
  return services;
}
