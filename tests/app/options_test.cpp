// The Linux updater's command line: what each form of it asks for, and
// which fault is named when it cannot be used.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/terminal/options.h"

namespace {

const char kNeedsFolder[] = "--path needs the folder of the installation";

TEST(OptionsTest, ReadsEachFormAndNamesTheFirstFault) {
  struct Case {
    std::vector<std::string> arguments;
    std::string path;
    bool yes;
    bool help;
    std::string error;
  };
  const Case cases[] = {
      {{}, "", false, false, ""},
      {{"--path", "/q"}, "/q", false, false, ""},
      {{"--path=/q"}, "/q", false, false, ""},
      {{"-y", "--help"}, "", true, true, ""},
      {{"--yes", "-h", "--path", "/q"}, "/q", true, true, ""},
      // The argument after --path is the folder, whatever it looks like.
      {{"--path", "--yes"}, "--yes", false, false, ""},
      {{"--path", "/a", "--path=/b"}, "/b", false, false, ""},
      {{"--path"}, "", false, false, kNeedsFolder},
      {{"--path="}, "", false, false, kNeedsFolder},
      {{"--path", ""}, "", false, false, kNeedsFolder},
      {{"--fast"}, "", false, false, "unknown argument '--fast'"},
      {{"/q"}, "", false, false, "unknown argument '/q'"},
      {{"--"}, "", false, false, "unknown argument '--'"},
      {{"--yes=false"}, "", false, false, "unknown argument '--yes=false'"},
      // Of two faults, the one further left is named.
      {{"--fast", "--path"}, "", false, false, "unknown argument '--fast'"},
      {{"--path=", "--fast"}, "", false, false, kNeedsFolder},
      {{"--fast", "--path="}, "", false, false, "unknown argument '--fast'"},
      {{"--path", "/q", "extra", "--yes=1"}, "/q", false, false, "unknown argument 'extra'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments)
      line += "[" + argument + "] ";
    SCOPED_TRACE(line);
    Options options = ParseOptions(c.arguments);
    EXPECT_EQ(options.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(options.path, c.path);
      EXPECT_EQ(options.yes, c.yes);
      EXPECT_EQ(options.help, c.help);
    }
  }
}

}  // namespace
