#include "app/wizard_services.h"

#include "discovery/scanner.h"
#include "discovery/validator.h"
#include "update/package_match.h"
#include "update/update_worker.h"

WizardServices DefaultWizardServices() {
  WizardServices services;
  services.scanDrives = &ScanDrives;
  services.validateInstallation = &ValidateInstallationForUpdate;
  services.runUpdate = &RunUpdate;
  services.holdsPackage = &HoldsPackageFiles;
  return services;
}
