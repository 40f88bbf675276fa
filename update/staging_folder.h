#pragma once

#include <string>
#include <vector>

#include "package/file_tree.h"
#include "package/staging_layout.h"
#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "status/update_cause.h"
#include "update/journal.h"

// Making, telling and removing the staging folder (see StagingLayout).

// A staging folder made new and marked as the updater's own, in two steps.
// Make makes the folder, which must not exist, and writes the mark; Seal
// makes the mark and the folder durable, then makes the folder for the
// staged tree. In between the caller may do work that writes nothing into
// the folder, such as reading the package's table: on Linux the writeback
// that runs beside an update (platform::EarlyWriteback) has mostly written
// the mark out by then, and Seal's flushes find little left to wait for.
// Until Seal the folder holds the mark alone, which is all that a staging
// folder whose mark may not have reached the disk is ever found holding
// after a power cut, so an updater still knows it as its own.
class NewStagingFolder {
 public:
  // False, with `error`, on failure.
  bool Make(const StagingLayout& staging, platform::OsError* error);
  bool Seal(platform::OsError* error);

 private:
  StagingLayout staging_;
  platform::FolderHandle installation_;
  platform::FolderHandle folder_;
  platform::OutputFile mark_;
};

// Both steps of NewStagingFolder at once.
bool MakeMarkedStagingFolder(const StagingLayout& staging, platform::OsError* error);

// What stands in the staging folder's place, as far as an updater with this
// process's rights may trust it.
struct StagingFindings {
  enum class State {
    // Nothing is there.
    kNone,
    // The updater's folder, with nothing in it that the installation needs:
    // it is empty, or it holds the mark (or only a mark cut short by a power
    // cut, as nothing is put in before the mark is durable) and no journal
    // that reads, so no change was made. It may be removed.
    kNothingToSettle,
    // The updater's folder with a journal, in `journal`, to settle.
    kJournal,
    // Not known to be an updater's with these rights; `refusal` says why,
    // and `error` for the log. Nothing of it may be carried out or removed.
    kRefused,
    // It could not be read; `error` says why.
    kFailed,
  };
  State state = State::kNone;
  JournalContents journal;
  StagingRefusal refusal;
  platform::OsError error;
};

// Looks at the staging folder's place and reads what the updater would act
// on. The folder, its mark and its journal count only if nobody with fewer
// rights than this process could have made or changed them (see
// platform::PrivateFolder): otherwise another user could plant a journal
// that moves what they may not touch. The mark counts only whole; a journal
// counts only if all its records stay in the installation. Nothing is
// followed through a link, and a pipe in the mark's or journal's place is
// refused without waiting on it.
StagingFindings InspectStagingFolder(const StagingLayout& staging);

// True if every entry of `tree` fits below the staging folder's tree: a
// path the system cannot take there could be neither staged nor removed.
// False, with `error` (ENAMETOOLONG, or its Windows equal) naming the first
// that does not fit.
bool StagedPathsFit(const StagingLayout& staging, const FileTree& tree, platform::OsError* error);

// Opens the installation (by its proven path) as `installation`, and the
// staging folder through it as `folder`, without following a link; the
// folder must be the updater's own (see FolderHandle::IsOwnFolder). Every
// change in the staging folder goes through `folder`, so that a folder or
// link put in its place after this changes nothing. False, with `error`,
// otherwise.
bool OpenStagingFolder(const StagingLayout& staging, platform::FolderHandle* installation,
                       platform::FolderHandle* folder, platform::OsError* error);

// Removes the staging folder with everything in it, in an order that a kill
// at any point leaves a folder the next updater still knows for its own: the
// journal first (what is left then holds nothing the installation needs),
// the mark last. Links in it go as links. True if it is gone; otherwise what
// could not be removed is added to `failures` if given.
bool RemoveStagingFolder(const StagingLayout& staging,
                         std::vector<platform::OsError>* failures = nullptr);
