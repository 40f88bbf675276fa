#pragma once

#include <string>
#include <vector>

// The command line of the Linux updater.
struct Options {
  // --path DIR: update this folder; no drive scan, no questions.
  std::string path;
  // --yes: ask nothing; a single installation found is updated.
  bool yes = false;
  bool help = false;
  // Set when the command line cannot be used; says why.
  std::string error;
};

Options ParseOptions(const std::vector<std::string>& arguments);

// The text of --help.
std::string UsageText(const std::string& program);
