#pragma once

#include <string>
#include <vector>

namespace platform {

enum class FileUse {
  // Nothing stops the file from being renamed, replaced or removed.
  kFree,
  // Another program holds the file open (Windows' sharing violation), after
  // every retry.
  kInUse,
  // The file could not be tried (LastOsError() tells why).
  kFailed,
};

// Whether another program holds the file `path` so that it cannot be
// replaced or removed. On Windows the file is opened for writing with no
// sharing, which fails in every case in which a program holds it (open, a
// loaded DLL, a running program's own file) and changes nothing; a sharing
// violation is tried again `retries` times with a growing pause (about
// 50 ms, 100 ms, ...), since scanners and indexers hold files for a moment.
// Linux never stops a rename for a file that is open: kFree.
FileUse ProbeFileUse(const std::string& path, int retries);

// Whether another program holds the folder `path` so that it cannot be
// moved as a whole. On Windows the folder is opened as itself for deletion,
// shared with readers and writers only, which fails while another program
// has it open without letting it be moved (as its working folder, say) and
// changes nothing; a sharing violation is tried again as for a file. Files held below it are found
// by ProbeFileUse, file by file. Linux moves a folder whoever holds it: kFree.
FileUse ProbeFolderMove(const std::string& path, int retries);

// The programs that hold `path`, as "name (process 123)", as far as the
// system can tell: Windows asks the Restart Manager, and looks for the file
// among the modules every process has loaded, comparing files by their
// identity (volume and file index), not by the text of their paths. Empty
// where nothing is known, and always on Linux.
std::vector<std::string> ProgramsHolding(const std::string& path);

// True if the user may create, rename and remove entries in the folder
// `folder`. False (and LastOsError()) otherwise.
bool CanWriteInFolder(const std::string& folder);

}  // namespace platform
