#include "app/options.h"

#include <CLI/CLI.hpp>

#include "status/update_outcome.h"

namespace {

// The options that take a value, and what is said when the value is missing.
struct ValueOption {
  const char* name;
  std::string Options::*field;
  const char* needs;
};

const ValueOption kValueOptions[] = {
    {"--path", &Options::path, "--path needs the folder of the installation"},
    {"--log", &Options::log, "--log needs the file to write the log to"},
};

const ValueOption* ValueOptionNamed(const std::string& argument) {
  for (const ValueOption& option : kValueOptions) {
    if (argument == option.name)
      return &option;
  }
  return nullptr;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  // The arguments as they could be typed again: those with blanks quoted.
  for (const std::string& argument : arguments) {
    if (!options.commandLine.empty())
      options.commandLine += ' ';
    if (argument.empty() || argument.find_first_of(" \t") != std::string::npos)
      options.commandLine += '"' + argument + '"';
    else
      options.commandLine += argument;
  }
  // The first missing value met while reading, left to right.
  std::string missingValue;

  CLI::App app;
  // --help prints UsageText, which also explains the exit codes, and an
  // argument the updater does not know is reported by name below rather
  // than in the library's words.
  app.set_help_flag();
  app.allow_extras();
  // "--yes=false" is refused: a flag is either given or not.
  app.add_flag("-h,--help", options.help)->disable_flag_override();
  app.add_flag("-y,--yes", options.yes)->disable_flag_override();
  app.add_flag("--silent", options.silent)->disable_flag_override();
  app.add_flag("--dry-run", options.dryRun)->disable_flag_override();
  // Checked as each value is read, so that the first fault from the left is
  // the one reported. A later value replaces an earlier one.
  for (const ValueOption& option : kValueOptions) {
    app.add_option(option.name, options.*option.field)
        ->trigger_on_parse()
        ->check([&missingValue, &option](const std::string& value) {
          if (!value.empty())
            return std::string();
          missingValue = option.needs;
          return missingValue;
        });
  }

  // The library reads "--path=" as "--path" and would take the next argument
  // as the value; given so, the value is empty.
  std::vector<std::string> given;
  for (const std::string& argument : arguments) {
    const bool emptyValue = !argument.empty() && argument.back() == '=' &&
                            ValueOptionNamed(argument.substr(0, argument.size() - 1)) != nullptr;
    given.push_back(emptyValue ? argument.substr(0, argument.size() - 1) : argument);
    if (emptyValue)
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
    const ValueOption* valueOption = ValueOptionNamed(argument);
    if (!missingValue.empty())
      fault = missingValue;
    else if (valueOption != nullptr)
      fault = valueOption->needs;
    else
      fault = "unknown argument '" + argument + "'";
  }
  // The arguments that no option took, in order, up to where a fault stopped
  // the parse: the first of them came before the fault.
  std::vector<std::string> unknown = app.remaining();
  options.error = unknown.empty() ? fault : "unknown argument '" + unknown.front() + "'";
  return options;
}

std::string UsageText(const std::string& program) {
#ifdef _WIN32
  std::string text =
      "Usage: " + program +
      " [/S] [--yes] [--dry-run] [--log FILE] [--help] [/D=DIR | --path DIR]\n"
      "\n"
      "Updates a Quillmar installation with the update package this program carries.\n"
      "Without options it shows its window, looks for installations as the package\n"
      "asks (scanning the local disks, or asking for the folder) and asks when it\n"
      "has to choose.\n"
      "\n"
      "  /S, --silent   show no window and ask nothing; messages go to the log\n"
      "  /D=DIR         update the installation in DIR; no search. The rest of the\n"
      "                 command line, spaces included, so it must come last\n"
      "  --path DIR     the same as /D=DIR, in any place (quote a DIR with spaces)\n"
      "  --yes          ask nothing: a question that needs an answer ends the run\n"
      "  --dry-run      unpack and check everything, list what the update would\n"
      "                 add, replace and remove, and change nothing\n"
      "  --log FILE     append a log of the run to FILE (also /LOG=FILE); a silent\n"
      "                 run without it logs to %TEMP%\\QuillmarUpdater-<time>.log\n"
      "  --help, /?     show this text\n";
#else
  std::string text =
      "Usage: " + program +
      " [--path DIR] [--yes] [--silent] [--dry-run] [--log FILE] [--help]\n"
      "\n"
      "Updates a Quillmar installation with the update package this program carries.\n"
      "Without options it looks for installations as the package asks (scanning the\n"
      "local disks, or asking for the folder) and asks when it has to choose.\n"
      "\n"
      "  --path DIR  update the installation in DIR; no search and no questions\n"
      "  --yes       ask nothing: a single installation found is updated; when\n"
      "              several are found they are listed and nothing is updated\n"
      "  --silent    ask nothing and show no progress; messages go to the log\n"
      "  --dry-run   unpack and check everything, list what the update would\n"
      "              add, replace and remove, and change nothing\n"
      "  --log FILE  append a log of the run to FILE; a silent run without it\n"
      "              logs to $TMPDIR (or /tmp)/quillmar-updater-<time>.log\n"
      "  --help      show this text\n";
#endif
  text += "\nExit codes (a dry run ends with 0 when the update would start):\n";
  for (const OutcomeRow& row : kOutcomeTable) {
    std::string code = std::to_string(ExitCode(row.outcome));
    text += std::string(4 - code.size(), ' ') + code + "  " + row.meaning + "\n";
  }
  return text;
}
