#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "package/staging_layout.h"
#include "platform/folder_handle.h"
#include "platform/os_error.h"

// Retiring the staging folder. Once it holds nothing the installation needs
// (its journal gone, or never written), the staging folder takes a new,
// unguessable name (kRetiredStagingPrefix) in one rename, and is freed from
// there: by a process of its own where the system allows, so that the
// updater ends without waiting for thousands of old versions or staged
// files to be deleted, and a new update may make a fresh staging folder at
// once. A retired folder that is left (the process that freed it was ended,
// or the system went down) is freed by the next updater.

// Clears the staging folder at the end of an update, when it holds nothing
// the installation needs: removes the journal durably, retires the folder
// and frees it. With `handOver`, the freeing goes to a process of this
// program's own (see platform::FolderHandOver), which only a program whose
// entry point calls FreeHandedOverFolder may ask for; otherwise, or where
// that process cannot be started, it is freed here. A folder that cannot be
// retired is removed in place, as RemoveStagingFolder does. True if the
// folder is gone or handed over; otherwise what could not be removed is
// added to `failures` if given.
bool ClearStagingFolder(const StagingLayout& staging, bool handOver,
                        std::vector<platform::OsError>* failures = nullptr);

// The work of the process that ClearStagingFolder hands a retired folder to,
// named `name` in the installation: takes the folders handed over, frees
// the retired one and ends. Its exit code: 0 when the folder is gone, 1 when
// something of it could not be freed (the next updater tries again), 2 when
// this process was not started by a hand-over.
int FreeHandedOverFolder(const std::string& name);

// What freeing the retired folders that earlier updates left cost, for the
// log.
struct LeftoverFreeing {
  // Retired folders freed, and the entries removed from them.
  size_t freed = 0;
  size_t entries = 0;
  // Retired folders that another process was still freeing, left to it.
  size_t held = 0;
  // Folders of a retired name that are not known to be the updater's with
  // this process's rights, left as they are.
  size_t distrusted = 0;
  double seconds = 0;
  // What could not be freed; the next updater tries again.
  std::vector<platform::OsError> failures;

  bool Found() const { return freed + held + distrusted > 0 || !failures.empty(); }
  // "Freed 1 staging folder that an earlier update left (20,004 entries) in
  // 0.84 s; 1 still being freed by another process."
  std::string Describe() const;
};

// Frees the retired staging folders in the installation at `installPath`
// that this process trusts as the updater's own and that no other process
// is freeing. It costs one listing of the installation's top folder and
// the removal of what it frees: a folder being freed by another process is
// passed over at once, and one it does not trust is left alone.
LeftoverFreeing FreeRetiredLeftovers(const std::string& installPath);
