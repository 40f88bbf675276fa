#pragma once

#include <cstdint>

// How a run of an updater ended, one value per case that an administrator's
// deployment tool must be able to tell apart. The values are the exit codes of
// both updaters (the Linux program's exit status, the Windows program's
// process exit code), so they never change once released; new cases take new
// numbers.
enum class UpdateOutcome : int32_t {
  // The installation was updated.
  kUpdated = 0,
  // The update failed for a reason not listed below, before anything in the
  // installation changed.
  kFailed = 1,
  // The command line could not be used.
  kBadCommandLine = 2,
  // No installation was found by the scan, and none was given.
  kNoInstallationFound = 3,
  // Several installations were found and none was chosen.
  kNoInstallationChosen = 4,
  // The folder is not an installation of the version the package requires,
  // or not a folder that can be updated at all (such as a drive's root).
  kWrongInstallation = 5,
  // The package is damaged or missing; nothing was changed.
  kPackageDamaged = 6,
  // Files of the installation are in use or read-only, its volume lacks room
  // or takes no writes, or what stands in its staging folder's place cannot
  // be trusted; nothing was changed.
  kInstallationBlocked = 7,
  // The update failed after it had begun to change the installation, and the
  // installation was restored to exactly what it was.
  kRestored = 8,
  // The user cancelled; nothing was changed.
  kCancelled = 9,
  // Another updater is working on the same installation; nothing was changed.
  kAnotherUpdateRunning = 10,
  // The installation folder needs rights the user has not, and raising them
  // was refused; nothing was changed.
  kElevationRefused = 11,
  // The update failed and the installation could not be fully restored; the
  // report names what is left to mend.
  kNotRestored = 12,
};

// The process exit code of an outcome.
inline int ExitCode(UpdateOutcome outcome) {
  return static_cast<int>(outcome);
}

// One row of the table of exit codes that --help, the log and the README
// show: a short name for log lines and a sentence for people.
struct OutcomeRow {
  UpdateOutcome outcome;
  const char* name;
  const char* meaning;
};

inline constexpr OutcomeRow kOutcomeTable[] = {
    {UpdateOutcome::kUpdated, "updated", "the installation was updated"},
    {UpdateOutcome::kFailed, "failed",
     "the update failed for another reason before anything was changed"},
    {UpdateOutcome::kBadCommandLine, "bad command line", "the command line could not be used"},
    {UpdateOutcome::kNoInstallationFound, "no installation found",
     "no installation was found, and none was given"},
    {UpdateOutcome::kNoInstallationChosen, "none chosen",
     "several installations were found and none was chosen"},
    {UpdateOutcome::kWrongInstallation, "wrong installation",
     "the folder is not an installation of the version the update needs"},
    {UpdateOutcome::kPackageDamaged, "package damaged",
     "the update package is damaged or missing; nothing was changed"},
    {UpdateOutcome::kInstallationBlocked, "installation blocked",
     "files are in use or read-only, the disk is full or read-only, or the staging folder is "
     "not trusted; nothing was changed"},
    {UpdateOutcome::kRestored, "failed, restored",
     "the update failed and the installation was restored as it was"},
    {UpdateOutcome::kCancelled, "cancelled", "cancelled by the user; nothing was changed"},
    {UpdateOutcome::kAnotherUpdateRunning, "another update running",
     "another update of the installation is running; nothing was changed"},
    {UpdateOutcome::kElevationRefused, "elevation refused",
     "the folder needs administrator rights, which were refused"},
    {UpdateOutcome::kNotRestored, "failed, not restored",
     "the update failed and the installation could not be fully restored"},
};

// The row of an outcome; a value outside the table (which no run produces)
// gets the row of kFailed.
inline const OutcomeRow& RowOf(UpdateOutcome outcome) {
  for (const OutcomeRow& row : kOutcomeTable) {
    if (row.outcome == outcome)
      return row;
  }
  return kOutcomeTable[1];
}
