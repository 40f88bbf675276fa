#pragma once

#include <string>

// Whether the folder `installPath` already holds exactly the files of the
// package this updater carries: every file of the package at its place,
// with the same bytes. An installation that this update has brought up to
// date is then told so, instead of being refused as one of another version.
// Reads the package and the installation and changes nothing; false when the
// package cannot be read whole, or when any of its files is missing or
// differs. Removals are not looked at: what the update would remove has no
// bearing on whether its files are there.
bool HoldsPackageFiles(const std::string& installPath);
