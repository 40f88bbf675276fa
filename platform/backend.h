#pragma once

#include <string>

// What each backend (posix/, win32/) supplies to the portable parts of the
// platform layer. Not for use outside platform/.
namespace platform::backend {

// The system's own way of showing a message and waiting for OK.
void ShowSystemMessageBox(const std::string& text);

// The system's own way of opening a file; see OpenInShell.
bool OpenInSystemShell(const std::string& file, const std::string& workingFolder);

}  // namespace platform::backend
