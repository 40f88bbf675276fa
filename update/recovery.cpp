#include "update/recovery.h"

#include "package/staging_layout.h"
#include "platform/confined_folder.h"
#include "platform/files.h"
#include "platform/path.h"
#include "update/journal.h"
#include "update/rollback.h"
#include "update/staging_folder.h"

namespace {

using Outcome = Recovery::Outcome;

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

}  // namespace

Recovery RecoverInterruptedUpdate(const std::string& installPath) {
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
  platform::ConfinedFolder tree;
  if (!tree.Open(installPath))
    return Result(Outcome::kNotRestored, {platform::MakeOsError("open", installPath)});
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
