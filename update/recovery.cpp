#include "update/recovery.h"

#include "package/staging_layout.h"
#include "platform/confined_folder.h"
#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/path.h"
#include "update/journal.h"
#include "update/rollback.h"
#include "update/staging_folder.h"

namespace {

using Outcome = Recovery::Outcome;

bool IsEmptyFolder(const std::string& folder) {
  platform::DirectorySearch search;
  if (!search.Start(platform::Join(folder, "*")))
    return false;
  platform::DirEntry entry;
  while (search.Next(&entry)) {
    if (entry.name != "." && entry.name != "..")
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

}  // namespace

Recovery RecoverInterruptedUpdate(const std::string& installPath) {
  const StagingLayout staging = StagingLayoutFor(installPath);
  const std::string& folder = staging.folder;
  switch (platform::GetPathKind(folder)) {
    case platform::PathKind::kMissing:
      return Result(Outcome::kNothingFound);
    case platform::PathKind::kFolder:
      break;
    case platform::PathKind::kFile:
    case platform::PathKind::kLink:
      return Result(Outcome::kNotOurs,
                    {platform::MakeTextError("open", folder,
                                             "something the updater did not make stands where it "
                                             "puts its staging folder; move it away and run the "
                                             "update again")});
  }

  JournalContents journal;
  platform::OsError error;
  switch (ReadJournal(staging.journal, &journal, &error)) {
    case JournalRead::kFailed:
      return Result(Outcome::kFailed, {std::move(error)});
    case JournalRead::kGood:
      break;
    case JournalRead::kMissing:
    case JournalRead::kUnreadable:
      // No change was made before the journal was whole and durable.
      if (HoldsStagingMark(staging))
        return Cleared(staging, Outcome::kNothingFound);
      if (IsEmptyFolder(folder)) {
        if (!platform::RemoveFolder(folder))
          return Result(Outcome::kFailed, {platform::MakeOsError("remove folder", folder)});
        return Result(Outcome::kNothingFound);
      }
      return Result(Outcome::kNotOurs,
                    {platform::MakeTextError("open", folder,
                                             "the folder holds files the updater did not put "
                                             "there; move it away and run the update again")});
  }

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
