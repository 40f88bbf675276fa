/*
 * Binds the wizard's hooks to the real scanner, validator, package match and update, and offers a
 * variant of the update.
 */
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
  // handOver and events stay empty here; a program that needs them sets them on the result.
  return services;
}

UpdateReport RunUpdateHandingOverCleanUp(const UpdateRequest& request, UpdateStatus& status,
                                         UpdateEvents& events, const std::atomic<bool>& stop) {
  // The caller's request is const, so the flag goes on a copy.
  UpdateRequest handingOver = request;
  handingOver.handOverCleanUp = true;
  return RunUpdate(handingOver, status, events, stop);
}
