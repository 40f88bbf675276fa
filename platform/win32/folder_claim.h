#pragma once

#include <windows.h>

namespace platform {

// Claims the folder held open as `*folder` for this process (see
// FolderHandle::Claim): the folder is opened again, through the handle and
// so as the very same folder, for adding files and with no one else allowed
// to hold it so; that handle takes the place of `*folder`. Another process
// that asks the same is refused with a sharing violation, while every
// reader, listing and deletion below the folder goes on as before. Only a
// claim asks a folder's handle for that right, so a handle that already has
// it (the claim itself, perhaps handed over by another process) is the claim.
bool ClaimFolder(HANDLE* folder);

}  // namespace platform
