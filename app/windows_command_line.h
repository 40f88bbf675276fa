#pragma once

#include <string>
#include <vector>

#include "app/options.h"

// The Windows updater's command line, read from the raw line the system
// hands over (GetCommandLineW, made UTF-8) rather than from an argument vector, because
// /D=DIR takes the rest of the line as it stands, spaces included, as
// Windows installers do.
struct WindowsCommandLine {
  // The arguments in the forms ParseOptions reads: /S becomes --silent,
  // /D=DIR becomes --path DIR, /LOG=FILE becomes --log FILE, /? --help.
  std::vector<std::string> arguments;
  // The program was started by a first copy of itself to run elevated: it
  // never starts another copy.
  bool elevatedCopy = false;
  // The line after the program's name, as it stands.
  std::string rest;
};

// Marks the copy that a first copy starts elevated. Not an option for
// people; it is taken off before the options are read.
inline constexpr char kElevatedCopyMarker[] = "--elevated-copy";

// Splits `raw` (the whole line, program name first) by the rules of the
// Windows C run-time: white space separates arguments outside double quotes,
// 2n backslashes before a quote stand for n and the quote opens or closes a
// quoted part, 2n+1 backslashes before a quote for n and a literal quote.
// The slash options are recognised without regard to letter case.
WindowsCommandLine ReadWindowsCommandLine(const std::string& raw);

// One argument quoted, where it needs it, so that ReadWindowsCommandLine
// reads it back as it is.
std::string QuoteWindowsArgument(const std::string& argument);

// The command line, after the program's name, of the copy that a first copy
// starts with administrator rights: the options given that still matter
// (/S, --yes, --dry-run, the log, which the copy appends to), the marker, and the
// chosen folder as /D=, which comes last.
std::string ElevatedCopyParameters(const Options& options, const std::string& logPath,
                                   const std::string& folder);
