#include "app/options.h"

#include "platform/system_conventions.h"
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

// The options that stand alone.
struct FlagOption {
  char letter;  // The short form, or 0 for none.
  const char* name;
  bool Options::*field;
};

const FlagOption kFlagOptions[] = {
    {'h', "--help", &Options::help},
    {'y', "--yes", &Options::yes},
    {0, "--silent", &Options::silent},
    {0, "--dry-run", &Options::dryRun},
};

// The flag that `argument` names. A flag is either given or not, so
// "--yes=false" names none; "--yes=true" and "--yes=" say no more than
// "--yes" and name it.
const FlagOption* FlagNamed(const std::string& argument) {
  const size_t equals = argument.find('=');
  if (equals != std::string::npos) {
    const std::string value = argument.substr(equals + 1);
    if (!value.empty() && value != "true")
      return nullptr;
  }
  const std::string name = argument.substr(0, equals);
  for (const FlagOption& flag : kFlagOptions) {
    if (name == flag.name)
      return &flag;
  }
  return nullptr;
}

const FlagOption* FlagLettered(char letter) {
  for (const FlagOption& flag : kFlagOptions) {
    if (flag.letter != 0 && flag.letter == letter)
      return &flag;
  }
  return nullptr;
}

// The arguments as they could be typed again: those with blanks quoted.
std::string Retyped(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty())
      line += ' ';
    if (argument.empty() || argument.find_first_of(" \t") != std::string::npos)
      line += '"' + argument + '"';
    else
      line += argument;
  }
  return line;
}

// Reads one argument at `*next` (and its value, if it takes one, after it)
// into `options`, and moves `*next` past what it read. Returns why the
// argument cannot be used, or nothing.
std::string ReadArgument(const std::vector<std::string>& arguments, size_t* next,
                         Options* options) {
  const std::string& argument = arguments[(*next)++];
  for (const ValueOption& option : kValueOptions) {
    const std::string name = option.name;
    std::string value;
    if (argument == name) {
      // The argument after it is the value, whatever it looks like.
      if (*next == arguments.size())
        return option.needs;
      value = arguments[(*next)++];
    } else if (argument.compare(0, name.size() + 1, name + "=") == 0) {
      value = argument.substr(name.size() + 1);
    } else {
      continue;
    }
    if (value.empty())
      return option.needs;
    // A later value replaces an earlier one.
    options->*option.field = value;
    return std::string();
  }
  if (const FlagOption* flag = FlagNamed(argument)) {
    options->*flag->field = true;
    return std::string();
  }
  // Short flags may be run together: "-yh" is "-y -h".
  const std::string unknown = "unknown argument '" + argument + "'";
  if (argument.size() < 2 || argument[0] != '-' || argument[1] == '-')
    return unknown;
  for (size_t i = 1; i < argument.size(); ++i) {
    const FlagOption* flag = FlagLettered(argument[i]);
    if (flag == nullptr)
      return i == 1 ? unknown : "unknown argument '-" + argument.substr(i) + "'";
    options->*flag->field = true;
  }
  return std::string();
}

// The Windows updater's help: its slash forms beside the long ones, and its
// window.
const char kWindowsUsage[] =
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

// The Linux updater's help.
const char kTerminalUsage[] =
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

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  options.commandLine = Retyped(arguments);
  // The first fault from the left is the one reported.
  for (size_t next = 0; next < arguments.size() && options.error.empty();)
    options.error = ReadArgument(arguments, &next, &options);
  return options;
}

std::string UsageText(const std::string& program) {
  std::string text =
      "Usage: " + program + (platform::kSlashOptions ? kWindowsUsage : kTerminalUsage);
  text += "\nExit codes (a dry run ends with 0 when the update would start):\n";
  for (const OutcomeRow& row : kOutcomeTable) {
    std::string code = std::to_string(ExitCode(row.outcome));
    text += std::string(4 - code.size(), ' ') + code + "  " + row.meaning + "\n";
  }
  return text;
}
