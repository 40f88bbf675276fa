#include "app/terminal/options.h"

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--yes" || argument == "-y") {
      options.yes = true;
    } else if (argument == "--path") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        options.error = "--path needs the folder of the installation";
        return options;
      }
      options.path = arguments[++i];
    } else if (argument.rfind("--path=", 0) == 0) {
      options.path = argument.substr(7);
      if (options.path.empty()) {
        options.error = "--path needs the folder of the installation";
        return options;
      }
    } else {
      options.error = "unknown argument '" + argument + "'";
      return options;
    }
  }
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
