#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace platform {

// The processes that the Restart Manager says hold the file `path`, by
// process id, with the names it gives them. Empty where it knows of none or
// cannot be asked (Wine's answers nothing).
std::map<DWORD, std::string> ProcessesHoldingFile(const std::string& path);

}  // namespace platform
