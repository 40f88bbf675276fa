#include <shellapi.h>
#include <windows.h>

#include "platform/backend.h"

namespace platform::backend {

void ShowSystemMessageBox(const std::string& text) {
  // The title is the caption of the program's own window where there is one;
  // front ends that own a window install a handler that makes it the owner.
  ::MessageBoxA(nullptr, text.c_str(), "Quillmar Updater", MB_OK | MB_TASKMODAL);
}

bool OpenInSystemShell(const std::string& file, const std::string& workingFolder) {
  // Quoted, so that a path with spaces cannot start another program that
  // happens to match its first word.
  std::string quoted = "\"" + file + "\"";
  HINSTANCE result =
      ::ShellExecuteA(nullptr, "open", quoted.c_str(), nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), SW_SHOW);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace platform::backend
