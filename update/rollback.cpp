#include "update/rollback.h"

#include "platform/path.h"

namespace {

using platform::PathKind;

bool UndoStep(platform::ConfinedFolder& tree, const JournalStep& step,
              std::vector<platform::OsError>* failures) {
  auto fail = [&](const std::string& relative) {
    failures->push_back(platform::MakeOsError("restore", platform::Join(tree.Top(), relative)));
    return false;
  };
  PathKind there = PathKind::kMissing;
  if (!tree.Look(step.to, &there))
    return fail(step.to);
  if (step.kind == JournalStep::Kind::kMakeFolder) {
    if (there == PathKind::kFolder && !tree.RemoveFolder(step.to))
      return fail(step.to);
    return true;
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
               std::vector<platform::OsError>* failures) {
  bool undone = true;
  for (size_t i = count; i > 0; --i)
    undone = UndoStep(tree, steps[i - 1], failures) && undone;
  return undone;
}
