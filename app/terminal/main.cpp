#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/terminal/console.h"
#include "app/terminal/terminal_updater.h"

int main(int argc, char** argv) {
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
  return ExitCode(RunTerminalUpdater(options, console, DefaultWizardServices()));
}
