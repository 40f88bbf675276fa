#pragma once

#include <string>
#include <vector>

// The command line of both updaters. The Windows program reads its own
// forms (/S, /D=DIR, /LOG=FILE) into these same arguments first (see
// windows_command_line.h).
struct Options {
  // --path DIR: update this folder; no drive scan, no questions about it.
  std::string path;
  // --yes: ask nothing; a question that would need an answer ends the run
  // with its exit code.
  bool yes = false;
  // --silent: ask nothing and show nothing; what the updater would show
  // goes to the log.
  bool silent = false;
  // --log FILE: append the log of the run to FILE.
  std::string log;
  // --dry-run: stage and prove the package, make and prove the plan, show
  // it, and change nothing.
  bool dryRun = false;
  bool help = false;
  // Set when the command line cannot be used; says why.
  std::string error;
  // The command line after the program's name as given, for the log: the
  // arguments joined, or the Windows program's raw line.
  std::string commandLine;

  // True when the run keeps a log: one was asked for, or the run is silent.
  bool KeepsLog() const { return silent || !log.empty(); }
};

Options ParseOptions(const std::vector<std::string>& arguments);

// The text of --help, with the table of exit codes.
std::string UsageText(const std::string& program);
