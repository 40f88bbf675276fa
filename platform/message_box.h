#pragma once

#include <functional>
#include <string>

namespace platform {

// Shows a message with an OK button and waits until it is dismissed. The
// default shows a system message box on Windows and writes the text to the
// standard error stream on Linux; front ends and tests install their own.
void ShowMessageBox(const std::string& text);

using MessageBoxHandler = std::function<void(const std::string& text)>;
// nullptr restores the default.
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace platform
