#pragma once

#include <cstdint>
#include <string>

// What one update is asked to do: the installation's folder and the
// package's settings that the update worker needs, handed to it when it
// starts. It reads nothing else of the run.
struct UpdateRequest {
  // The installation's folder, absolute.
  std::string installPath;
  // The items to remove, separated by colons (see removal_items.h).
  std::string removalList;
  // 1: files below the package's Screens folders go to the installation's
  // folders of the same bracket tag.
  int32_t screenPathMode = 0;
  // 1: the installation's driver script is started once the update is in.
  int32_t runInstaller = 0;
  // The installation version code the package requires.
  uint16_t requiredVersion = 0;
  // The folder was accepted as an installation of requiredVersion, so the
  // update checks that again under its lock, once it has settled an
  // interrupted update that may have changed it.
  bool verifyVersion = false;
  // Stop once the plan is proven, changing nothing.
  bool dryRun = false;
  // Free the staging folder, once the update no longer needs it, in a
  // process of the program's own, so that the program ends without waiting
  // for thousands of files to be deleted. Only a program whose entry point
  // takes that process's work (see FreeHandedOverFolder) may ask for it.
  bool handOverCleanUp = false;
};
