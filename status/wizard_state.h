#pragma once

#include <cstdint>

// The wizard's states, with the numbers the status block stores in
// wizardState. The scan thread stores kScanDone and the update worker
// kExtracting, kInstalling and kFinished; every other store is the wizard's
// own. The numbers 7, 9 and 12 are not used.
enum class WizardState : int32_t {
  // Before the dialog's start-up.
  kNone = 0,
  // The title and author are shown; the scan starts or the countdown runs.
  kStart = 1,
  // The scan thread is running.
  kScanning = 2,
  // The scan's results are ready to be taken.
  kScanDone = 3,
  // The user chooses one of several installations.
  kChooseInstall = 4,
  // The update worker has been started and has not yet begun its work.
  kUpdateStarted = 5,
  // The user types or picks the installation's folder.
  kEnterPath = 6,
  // The worker prepares and unpacks the package.
  kExtracting = 8,
  // The worker installs the staged tree and cleans up.
  kInstalling = 10,
  // The update is over; Next has become Exit.
  kFinished = 11,
};
