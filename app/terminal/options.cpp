#include "app/terminal/options.h"

#include <CLI/CLI.hpp>

namespace {

const char kPathNeedsFolder[] = "--path needs the folder of the installation";

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool emptyPath = false;

  CLI::App app;
  // --help prints UsageText, which also explains the exit status, and an
  // argument the updater does not know is reported by name below rather
  // than in the library's words.
  app.set_help_flag();
  app.allow_extras();
  // "--yes=false" is refused: a flag is either given or not.
  app.add_flag("-h,--help", options.help)->disable_flag_override();
  app.add_flag("-y,--yes", options.yes)->disable_flag_override();
  // Checked as each --path is read, so that the first fault from the left
  // is the one reported. A later --path replaces an earlier one.
  app.add_option("--path", options.path)
      ->trigger_on_parse()
      ->check([&emptyPath](const std::string& folder) {
        emptyPath = folder.empty();
        return emptyPath ? std::string(kPathNeedsFolder) : std::string();
      });

  // The library reads "--path=" as "--path" and would take the next argument
  // as the folder; given so, the folder is empty.
  std::vector<std::string> given;
  for (const std::string& argument : arguments) {
    given.push_back(argument == "--path=" ? "--path" : argument);
    if (argument == "--path=")
      given.push_back("");
  }
  // The library takes the arguments last first and removes each as it reads it.
  std::vector<std::string> unread(given.rbegin(), given.rend());
  std::string fault;
  try {
    app.parse(unread);
  } catch (const CLI::ParseError&) {
    // The parse stops at the argument it cannot use: the last one it read.
    size_t read = given.size() - unread.size();
    std::string argument = read > 0 ? given[read - 1] : std::string();
    fault = emptyPath || argument == "--path" ? kPathNeedsFolder
                                              : "unknown argument '" + argument + "'";
  }
  // The arguments that no option took, in order, up to where a fault stopped
  // the parse: the first of them came before the fault.
  std::vector<std::string> unknown = app.remaining();
  options.error = unknown.empty() ? fault : "unknown argument '" + unknown.front() + "'";
  return options;
}

std::string UsageText(const std::string& program) {
  return "Usage: " + program +
         " [--path DIR] [--yes] [--help]\n"
         "\n"
         "Updates a Quillmar installation with the update package this program carries.\n"
         "Without options it looks for installations as the package asks (scanning the\n"
         "local disks, or asking for the folder) and asks when it has to choose.\n"
         "\n"
         "  --path DIR  update the installation in DIR; no search and no questions\n"
         "  --yes       ask nothing: a single installation found is updated; when\n"
         "              several are found they are listed and nothing is updated\n"
         "  --help      show this text\n"
         "\n"
         "Exit status: 0 when the update succeeded, 1 when it ran and failed,\n"
         "2 when nothing was updated (no installation, a refused folder, a\n"
         "cancelled run or a wrong command line).\n";
}
