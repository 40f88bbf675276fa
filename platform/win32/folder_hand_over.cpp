#include <windows.h>

#include "platform/folder_hand_over.h"

namespace platform {

// Windows keeps the staging folder's clean-up in the updater's own process:
// a folder held by a handle cannot be renamed or removed by anyone else, and
// a child that inherited the handle would have to prove the same of it.
bool FolderHandOver::Start(const FolderHandle& /*parent*/, const FolderHandle& /*folder*/,
                           const std::string& /*argument*/, OsError* error) {
  StoreError(error, MakeOsError("start", "the clean-up process", ERROR_NOT_SUPPORTED));
  return false;
}

bool FolderHandOver::Take(FolderHandle* /*parent*/, FolderHandle* /*folder*/) {
  return false;
}

}  // namespace platform
