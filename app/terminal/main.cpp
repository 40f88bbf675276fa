#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/terminal/console.h"
#include "app/terminal/terminal_updater.h"
#include "platform/folder_hand_over.h"
#include "update/retired_folder.h"

int main(int argc, char** argv) {
  // A process that an update started to free its staging folder does that
  // alone, before anything else.
  if (argc == 3 && std::string(argv[1]) == platform::FolderHandOver::kArgument)
    return FreeHandedOverFolder(argv[2]);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  Options options = ParseOptions(arguments);
  const std::string program = argc > 0 ? argv[0] : "quillmar-updater";
  if (!options.error.empty()) {
    std::fprintf(stderr, "%s: %s\n\n%s", program.c_str(), options.error.c_str(),
                 UsageText(program).c_str());
    return ExitCode(UpdateOutcome::kBadCommandLine);
  }
  if (options.help) {
    std::fputs(UsageText(program).c_str(), stdout);
    return ExitCode(UpdateOutcome::kUpdated);
  }
  Console console;
  // The staging folder is freed by a process of this program's own, so that
  // the user does not wait for thousands of deletions after the result.
  WizardServices services = DefaultWizardServices();
  services.runUpdate = &RunUpdateHandingOverCleanUp;
  return ExitCode(RunTerminalUpdater(options, console, services));
}
