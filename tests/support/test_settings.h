#pragma once

#include "package/settings_record.h"

namespace testing_support {

// The package settings that tests start from: every field holds a value of
// its own, so that a test sets only the fields it is about and a fault that
// mixes two fields up shows.
inline UpdateSettings TestSettings() {
  UpdateSettings settings;
  settings.identifier = 54972;
  settings.requiredVersion = 7;
  settings.scanDrives = 1;
  settings.validatePath = 1;
  settings.title = "Test update";
  settings.author = "The test suite";
  settings.runInstaller = 0;
  settings.screenPathMode = 0;
  return settings;
}

}  // namespace testing_support
