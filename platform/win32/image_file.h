#pragma once

#include <windows.h>

#include <string>

namespace platform {

// What others may still do with the program's file while it is held open.
enum class ImageFileSharing {
  // Read it, and rename it (the updater's own file may be renamed while it
  // runs, and reading the package from it must not stop that).
  kReadersAndRenames,
  // Read it, and nothing else: while it is held, nobody may rename,
  // replace or change it, so that the file a path names stays this one.
  kReadersAlone,
};

// Opens the file at `path` for reading, never for others to write, and only
// if it is the very file whose image starts at `base`: a file put in its
// place after the image was loaded is not taken for it. The system says
// whether a view of the opened file and the image are of one file. An
// invalid handle when it is not, or cannot say.
HANDLE OpenImageFile(const std::string& path, const unsigned char* base, ImageFileSharing sharing);

}  // namespace platform
