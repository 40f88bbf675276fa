#pragma once

#include <functional>
#include <string>

namespace platform {

// The extension of the scripts that OpenInShell runs: a batch file on
// Windows, a shell script on Linux.
#ifdef _WIN32
inline constexpr const char kScriptExtension[] = ".bat";
#else
inline constexpr const char kScriptExtension[] = ".sh";
#endif

// Opens a file the way the desktop shell does, without waiting for it.
// Windows: ShellExecuteA "open" on the quoted absolute path, with
// `workingFolder` as the current folder. Linux: the file is a shell script,
// run with /bin/sh in `workingFolder` as a process of its own. True if it was
// started.
bool OpenInShell(const std::string& file, const std::string& workingFolder);

// Whether what OpenInShell starts may show its window (on Windows, a
// console window for a script): a silent run shows none. Shown unless set.
void SetShellWindowsShown(bool shown);

// Tests record launches instead of running anything; nullptr restores.
using ShellHandler = std::function<bool(const std::string& file, const std::string& workingFolder)>;
void SetShellHandler(ShellHandler handler);

}  // namespace platform
