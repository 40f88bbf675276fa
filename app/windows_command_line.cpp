#include "app/windows_command_line.h"

#include <string_view>

#include "platform/ascii_case.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// True if `text` from `at` on starts with `prefix`, letter case aside.
bool StartsWithIgnoringCase(const std::string& text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() &&
         platform::EqualsIgnoringCase(std::string_view(text).substr(at, prefix.size()), prefix);
}

// Where the program's name ends. It follows simpler rules than the
// arguments: a quote opens or closes, and backslashes are path separators.
size_t SkipProgramName(const std::string& raw) {
  size_t at = 0;
  bool quoted = false;
  for (; at < raw.size(); ++at) {
    if (raw[at] == '"')
      quoted = !quoted;
    else if (IsBlank(raw[at]) && !quoted)
      break;
  }
  return at;
}

// Reads one argument from `*at` on and moves `*at` past it.
std::string ReadArgument(const std::string& raw, size_t* at) {
  std::string argument;
  bool quoted = false;
  size_t i = *at;
  while (i < raw.size() && (quoted || !IsBlank(raw[i]))) {
    size_t backslashes = 0;
    while (i < raw.size() && raw[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i < raw.size() && raw[i] == '"') {
      argument.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        argument += '"';
      } else if (quoted && i + 1 < raw.size() && raw[i + 1] == '"') {
        // Two quotes inside a quoted part stand for one.
        argument += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
      ++i;
    } else {
      argument.append(backslashes, '\\');
      if (i < raw.size() && (quoted || !IsBlank(raw[i]))) {
        argument += raw[i];
        ++i;
      }
    }
  }
  *at = i;
  return argument;
}

// The folder of /D=: the rest of the line without its trailing blanks. A
// folder given in quotes after all loses them: no folder name holds quotes.
std::string RestOfLine(const std::string& raw, size_t at) {
  std::string rest = raw.substr(at);
  while (!rest.empty() && IsBlank(rest.back()))
    rest.pop_back();
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
    rest = rest.substr(1, rest.size() - 2);
  return rest;
}

}  // namespace

WindowsCommandLine ReadWindowsCommandLine(const std::string& raw) {
  WindowsCommandLine line;
  size_t at = SkipProgramName(raw);
  line.rest = raw.substr(at);
  while (!line.rest.empty() && IsBlank(line.rest.front()))
    line.rest.erase(0, 1);
  for (;;) {
    while (at < raw.size() && IsBlank(raw[at]))
      ++at;
    if (at >= raw.size())
      break;
    if (StartsWithIgnoringCase(raw, at, "/D=")) {
      line.arguments.push_back("--path");
      line.arguments.push_back(RestOfLine(raw, at + 3));
      break;
    }
    std::string argument = ReadArgument(raw, &at);
    if (argument == kElevatedCopyMarker) {
      line.elevatedCopy = true;
    } else if (platform::EqualsIgnoringCase(argument, "/S")) {
      line.arguments.push_back("--silent");
    } else if (argument == "/?") {
      line.arguments.push_back("--help");
    } else if (StartsWithIgnoringCase(argument, 0, "/LOG=")) {
      line.arguments.push_back("--log");
      line.arguments.push_back(argument.substr(5));
    } else if (StartsWithIgnoringCase(argument, 0, "/D=")) {
      // Quoted as a whole ("/D=C:\Program Files\Q"): the folder is inside.
      line.arguments.push_back("--path");
      line.arguments.push_back(argument.substr(3));
    } else {
      line.arguments.push_back(argument);
    }
  }
  return line;
}

std::string QuoteWindowsArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
    return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // Backslashes before the closing quote are doubled too.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string ElevatedCopyParameters(const Options& options, const std::string& logPath,
                                   const std::string& folder) {
  std::string parameters;
  if (options.silent)
    parameters += "/S ";
  if (options.yes)
    parameters += "--yes ";
  if (options.dryRun)
    parameters += "--dry-run ";
  if (!logPath.empty())
    parameters += "--log " + QuoteWindowsArgument(logPath) + " ";
  parameters += std::string(kElevatedCopyMarker) + " /D=" + folder;
  return parameters;
}
