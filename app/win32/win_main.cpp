#include <windows.h>

#include <string>

#include "app/options.h"
#include "app/win32/console_output.h"
#include "app/win32/dll_safety.h"
#include "app/win32/silent_updater.h"
#include "app/win32/updater_app.h"
#include "app/windows_command_line.h"
#include "platform/folder_hand_over.h"
#include "platform/resources.h"
#include "platform/win32/wide_text.h"
#include "update/retired_folder.h"

namespace {

// The program's file name, as people start it.
std::string ProgramName() {
  std::string path = platform::ExecutablePath();
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The help text or a command line fault: on the console when there is one,
// else in a box, unless the run must show nothing.
void Tell(const std::string& text, bool silent, UINT icon) {
  if (win::WriteToConsole(text) || silent)
    return;
  ::MessageBoxW(nullptr, platform::Widen(text).c_str(), L"Quillmar Updater", MB_OK | icon);
}

}  // namespace

// The program's entry point. The command line decides between the dialog and
// the silent run; the outcome of either is the exit code.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // First of all, before any DLL is loaded on demand.
  win::RestrictDllSearchToSystem();

  // The command line as typed, in any script: read wide and kept as UTF-8.
  WindowsCommandLine line = ReadWindowsCommandLine(platform::Narrow(::GetCommandLineW()));
  // A process that an update started to free its staging folder does that
  // alone, before anything else, and shows nothing. The folders' handles
  // follow the folder's name.
  if (line.arguments.size() == 4 && line.arguments[0] == platform::FolderHandOver::kArgument)
    return FreeHandedOverFolder(line.arguments[1]);
  Options options = ParseOptions(line.arguments);
  options.commandLine = line.rest;
  const std::string program = ProgramName();
  if (!options.error.empty()) {
    // A command line that cannot be used may have stopped being read before
    // /S; a silent run is silent wherever /S stands.
    bool silent = false;
    for (const std::string& argument : line.arguments)
      silent = silent || argument == "--silent";
    Tell(program + ": " + options.error + "\n\n" + UsageText(program), silent, MB_ICONERROR);
    return ExitCode(UpdateOutcome::kBadCommandLine);
  }
  if (options.help) {
    Tell(UsageText(program), options.silent, MB_ICONINFORMATION);
    return ExitCode(UpdateOutcome::kUpdated);
  }
  if (options.silent)
    return ExitCode(win::RunSilentUpdater(options, line.elevatedCopy));

  CUpdaterApp app(options, line.elevatedCopy);
  return ExitCode(app.InitInstance());
}
