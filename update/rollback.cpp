#include "update/rollback.h"

#include <string>

#include "package/staging_layout.h"
#include "platform/folder_handle.h"
#include "platform/path.h"

namespace {

using platform::PathKind;

// True when the folder `relative` of `tree` holds nothing.
bool IsEmptyFolder(platform::ConfinedFolder& tree, const std::string& relative) {
  platform::FolderHandle folder;
  std::vector<platform::FolderEntry> entries;
  return tree.OpenFolder(relative, &folder) && folder.List(&entries) && entries.empty();
}

bool UndoStep(platform::ConfinedFolder& tree, const JournalStep& step, size_t index,
              std::vector<platform::OsError>* failures) {
  auto fail = [&](const std::string& relative) {
    failures->push_back(platform::MakeOsError("restore", platform::Join(tree.Top(), relative)));
    return false;
  };
  PathKind there = PathKind::kMissing;
  if (!tree.Look(step.to, &there))
    return fail(step.to);
  if (step.kind == JournalStep::Kind::kMakeFolder) {
    if (there != PathKind::kFolder)
      return true;
    // A folder the update made goes into old/, never deleted here, and only
    // while it is empty: anything in it now is not the update's to take.
    // The step's number makes its name there, which nothing else uses.
    if (!IsEmptyFolder(tree, step.to))
      return fail(step.to);
    const std::string aside =
        platform::Join(StagingPlacesRelative().old, "made-" + std::to_string(index));
    return tree.Move(step.to, aside) || fail(step.to);
  }
  PathKind source = PathKind::kMissing;
  if (!tree.Look(step.from, &source))
    return fail(step.from);
  if (there == PathKind::kMissing || source != PathKind::kMissing)
    return true;
  return tree.Move(step.to, step.from) || fail(step.from);
}

}  // namespace

bool UndoSteps(platform::ConfinedFolder& tree, const std::vector<JournalStep>& steps, size_t count,
               std::vector<platform::OsError>* failures,
               const std::function<void(size_t undone, size_t count)>& progress) {
  bool undone = true;
  for (size_t i = count; i > 0; --i) {
    undone = UndoStep(tree, steps[i - 1], i, failures) && undone;
    if (progress)
      progress(count - i + 1, count);
  }
  return undone;
}
