#pragma once

#include <cstdio>
#include <string>

#include "platform/directory_search.h"

// What each backend (posix/, win32/) supplies to the portable parts of the
// platform layer. Not for use outside platform/.
namespace platform::backend {

// The system's own way of opening a file; see OpenInShell. `showWindow`
// false starts it hidden.
bool OpenInSystemShell(const std::string& file, const std::string& workingFolder, bool showWindow);

// The system's own file and folder operations, with the contracts of the
// functions of the same names in files.h. The portable fronts in files.cpp
// ask the fault injector first.
bool CreateFolder(const std::string& path);
bool RemoveFolder(const std::string& path);
bool RemoveFile(const std::string& path);
bool CopyFileTo(const std::string& source, const std::string& target, bool failIfExists);
bool MoveFileOver(const std::string& source, const std::string& target);

// `path`, which is relative, made absolute against the current folder by
// the system's own rules; see AbsolutePath. False if the system cannot.
bool MakeAbsolute(const std::string& path, std::string* absolute);

// The C run-time's stream on `path` (UTF-8), opened with an fopen `mode`:
// fopen on Linux, _wfopen on Windows, where fopen would read the path in
// the ANSI code page.
std::FILE* OpenStream(const std::string& path, const char* mode);

// Ends the process at once, as a kill would: no clean-up, no buffers
// written. For the fault injector's watch.
[[noreturn]] void EndProcessNow();

// The system's own exact lookup of one entry; see LookUpEntry.
Lookup LookUpEntry(const std::string& folder, const std::string& name, DirEntry* entry);

}  // namespace platform::backend
