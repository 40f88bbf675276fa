#pragma once

#include <string>
#include <vector>

#include "platform/os_error.h"

// The package's removal list: the items of the installation that an update
// removes before it installs its files.
//
// A list without ":" is one item, joined to the installation folder with a
// separator ("a\*" is the folder a). A list with ":" holds several items,
// each appended to the installation folder as it stands, so each carries its
// own leading separator ("\a\*:\b.dll"). Either system's separator may be
// used. An item ending in a separator and "*" names a folder with all its
// content; any other item names one file. "*" and "?" elsewhere are ordinary
// characters. An empty item, or one that names the installation folder
// itself as a file, removes nothing.

struct RemovalItem {
  // The item as the list holds it.
  std::string text;
  // The names from the installation folder down to what the item names;
  // empty and "." levels dropped, the folder marker "*" taken off.
  std::vector<std::string> levels;
  // The item names a folder and everything in it.
  bool folder = false;

  // A folder item without levels names the whole installation: everything
  // in it but the staging folder.
  bool WholeInstallation() const { return folder && levels.empty(); }
};

// Takes the list apart and judges each item by its text alone, before
// anything is looked at on disk. Refused, so that the whole update is: an
// item with a ".." level, which would leave the installation; in a list of
// several, an item without its leading separator, which names something
// beside the installation ("C:\Q" + "x" is "C:\Qx"); and an item whose first
// level names the staging folder. False with `fault` naming the first item
// refused and why. Items that remove nothing are left out of `items`.
bool ParseRemovalList(const std::string& list, std::vector<RemovalItem>* items,
                      platform::OsError* fault);
