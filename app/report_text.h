#pragma once

#include <string>

#include "status/package_message.h"
#include "status/update_cause.h"
#include "status/update_report.h"

// The sentences people read about how an update ended, made from the values
// of its report. Every front end and the log word a run with these.

// The one-line result: why the update failed and what became of the
// installation ("Update failed: 1 file is read-only; nothing was changed"),
// what a dry run would have done ("Dry run: the update would add 2 files,
// replace 3 and remove 2 items; nothing was changed"), or, for an update
// that succeeded, empty.
std::string SummaryText(const UpdateReport& report);

// What the update did about an update that an earlier run left interrupted
// ("An interrupted earlier update was undone first."); empty when it found
// none. Short enough for a second line of the dialog's status text.
std::string RecoveryText(const UpdateReport& report);
std::string EarlierUpdateText(EarlierUpdate earlier);

// Why a folder is refused for its version, after its path: " is a Quillmar
// installation of version code 13; this update is for version code 12.",
// " is not a Quillmar installation." (`found` 0xffff, the validator's answer
// for no installation), or, for a folder that already holds this update's
// files, ": This installation is already up to date."
std::string VersionRefusalText(uint16_t found, uint16_t required, bool alreadyUpToDate);

// The first thing that stood in the update's way, with its path and reason
// ("Stopped at: replace '/q/channels/shop.chn': Permission denied (13)"), for
// a front end that shows one line of detail below the summary; empty for an
// update that succeeded or recorded no failure.
std::string FirstFailureText(const UpdateReport& report);

// The message a damaged package makes the updater show at once.
std::string PackageMessageText(PackageMessage message);
