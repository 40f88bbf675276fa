#include "update/recovery.h"

#include "package/staging_layout.h"
#include "platform/confined_folder.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
#include "update/journal.h"
#include "update/rollback.h"
#include "update/staging_folder.h"

namespace {

using Outcome = Recovery::Outcome;

bool IsBelow(const std::string& path, const std::string& folder) {
  return platform::RelativeTo(folder, path).has_value() && path != folder;
}

// True when every step is one the updater itself writes (see
// JournalStepsFor): an entry of the installation moved aside into old/, a
// folder made in the installation, or a staged entry moved in from the
// staged tree. Only such a journal is undone: undoing anything else could
// take an entry out of the installation that no update brought, and the
// staging folder's clean-up would then free it.
bool HasUpdaterShape(const std::vector<JournalStep>& steps) {
  const StagingLayout places = StagingPlacesRelative();
  auto inInstallation = [&places](const std::string& path) {
    return !path.empty() && path != places.folder && !IsBelow(path, places.folder);
  };
  for (const JournalStep& step : steps) {
    if (step.kind == JournalStep::Kind::kMakeFolder) {
      if (!inInstallation(step.to))
        return false;
      continue;
    }
    // Into old/ itself, or into one of its groups (old/0/1).
    const std::string into = platform::Parent(step.to);
    const bool aside =
        inInstallation(step.from) && (into == places.old || platform::Parent(into) == places.old);
    const bool brought = IsBelow(step.from, places.tree) && inInstallation(step.to);
    if (!aside && !brought)
      return false;
  }
  return true;
}

Recovery Result(Outcome outcome, std::vector<platform::OsError> failures = {}) {
  Recovery recovery;
  recovery.outcome = outcome;
  recovery.failures = std::move(failures);
  return recovery;
}

// Removes the staging folder once it holds nothing the installation needs.
Recovery Cleared(const StagingLayout& staging, Outcome outcome) {
  std::vector<platform::OsError> failures;
  if (!RemoveStagingFolder(staging, &failures))
    return Result(Outcome::kFailed, std::move(failures));
  return Result(outcome);
}

// Settles what stands in the staging folder's place.
Recovery Settle(const std::string& installPath) {
  const StagingLayout staging = StagingLayoutFor(installPath);
  StagingFindings found = InspectStagingFolder(staging);
  switch (found.state) {
    case StagingFindings::State::kNone:
      return Result(Outcome::kNothingFound);
    case StagingFindings::State::kFailed:
      return Result(Outcome::kFailed, {std::move(found.error)});
    case StagingFindings::State::kRefused: {
      Recovery refused = Result(Outcome::kNotOurs, {std::move(found.error)});
      refused.refusal = std::move(found.refusal);
      return refused;
    }
    case StagingFindings::State::kNothingToSettle:
      return Cleared(staging, Outcome::kNothingFound);
    case StagingFindings::State::kJournal:
      break;
  }

  const JournalContents& journal = found.journal;
  if (journal.committed)
    return Cleared(staging, Outcome::kCompleted);
  if (!HasUpdaterShape(journal.steps)) {
    Recovery refused =
        Result(Outcome::kNotOurs, {platform::MakeTextError("read", staging.journal,
                                                           "the journal records changes that no "
                                                           "update makes; nothing was undone")});
    refused.refusal.doubt = StagingDoubt::kJournalNotUpdaters;
    refused.refusal.folder = staging.folder;
    refused.refusal.path = staging.journal;
    return refused;
  }
  // The installation is changed through open folders alone, the staging
  // folder held as it was proven: a folder or link put in its place while
  // the journal is undone is never entered.
  platform::ConfinedFolder tree;
  if (!tree.Open(installPath))
    return Result(Outcome::kNotRestored, {platform::MakeOsError("open", installPath)});
  {
    platform::FolderHandle installation;
    platform::FolderHandle held;
    platform::OsError refusal;
    if (!OpenStagingFolder(staging, &installation, &held, &refusal))
      return Result(Outcome::kNotRestored, {std::move(refusal)});
    if (!tree.Keep(kStagingFolderName, std::move(held)))
      return Result(Outcome::kNotRestored, {platform::MakeOsError("open", staging.folder)});
  }
  std::vector<platform::OsError> failures;
  bool undone = UndoSteps(tree, journal.steps, journal.steps.size(), &failures);
  // What was undone must be durable before the journal goes.
  if (undone && !tree.FlushChanges()) {
    failures.push_back(platform::MakeOsError("flush", installPath));
    undone = false;
  }
  tree.Close();
  if (!undone)
    return Result(Outcome::kNotRestored, std::move(failures));
  return Cleared(staging, Outcome::kUndone);
}

}  // namespace

Recovery RecoverInterruptedUpdate(const std::string& installPath) {
  LeftoverFreeing leftovers = FreeRetiredLeftovers(installPath);
  Recovery recovery = Settle(installPath);
  recovery.leftovers = std::move(leftovers);
  return recovery;
}
