#pragma once

namespace platform::posix {

// Opens the entry `name` of the folder `folder` (an open folder, or
// AT_FDCWD for a path) without following a link, and flushes it to the
// disk: a file's content, or a folder's entries. False with errno set
// otherwise.
bool FlushAt(int folder, const char* name);

}  // namespace platform::posix
