// The updaters' command line: what each form of it asks for, and which
// fault is named when it cannot be used; the Windows program's own forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "app/windows_command_line.h"
#include "status/update_outcome.h"

namespace {

// Both texts are compared whole with options.error, so a change of wording in the parser has to be
// made here too.
const char kNeedsFolder[] = "--path needs the folder of the installation";
const char kNeedsFile[] = "--log needs the file to write the log to";

// Each row is parsed on its own by ParseOptions. A row that expects a fault has only its error
// text compared, so the path, yes and help values written in such a row carry no meaning.
TEST(OptionsTest, ReadsEachFormAndNamesTheFirstFault) {
  struct Case {
    std::vector<std::string> arguments;
    std::string path;
    bool yes;
    bool help;
    std::string error;
    // The last two fields have defaults so that rows which concern neither the log nor silence can
    // leave them out. A new field belongs after them, because the rows are filled in by position.
    std::string log = "";
    bool silent = false;
  };
  // Run-together short flags are judged letter by letter: "-yx" takes y and then faults '-x', and
  // "-y=1" takes y and then faults the rest as '-=1'. A repeated --path is no fault; the later one
  // counts, so /a followed by /b gives /b.
  const Case cases[] = {
      {{}, "", false, false, ""},
      {{"--path", "/q"}, "/q", false, false, ""},
      {{"--path=/q"}, "/q", false, false, ""},
      {{"-y", "--help"}, "", true, true, ""},
      {{"--yes", "-h", "--path", "/q"}, "/q", true, true, ""},
      // Short flags run together, and flags given a value that adds nothing.
      {{"-yh"}, "", true, true, ""},
      {{"--yes=true", "--help="}, "", true, true, ""},
      {{"-yx"}, "", false, false, "unknown argument '-x'"},
      {{"-y=1"}, "", false, false, "unknown argument '-=1'"},
      // The argument after --path is the folder, whatever it looks like.
      {{"--path", "--yes"}, "--yes", false, false, ""},
      {{"--path", "--path="}, "--path=", false, false, ""},
      {{"--path=--log=a=b"}, "--log=a=b", false, false, ""},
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
      {{"--silent", "--log", "/var/log/q.log"}, "", false, false, "", "/var/log/q.log", true},
      {{"--log=q.log", "--path", "/q"}, "/q", false, false, "", "q.log"},
      {{"--log"}, "", false, false, kNeedsFile},
      {{"--log=", "--path"}, "", false, false, kNeedsFile},
      {{"--path", "/q", "--log", ""}, "", false, false, kNeedsFile},
      {{"--silent=yes"}, "", false, false, "unknown argument '--silent=yes'"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The brackets keep an empty argument visible in the trace: "--path" followed by "" reads
    // "[--path] [] ".
    for (const std::string& argument : c.arguments)
      line += "[" + argument + "] ";
    SCOPED_TRACE(line);
    Options options = ParseOptions(c.arguments);
    EXPECT_EQ(options.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(options.path, c.path);
      EXPECT_EQ(options.yes, c.yes);
      EXPECT_EQ(options.help, c.help);
      EXPECT_EQ(options.log, c.log);
      EXPECT_EQ(options.silent, c.silent);
    }
  }
}

TEST(OptionsTest, HelpListsEveryExitCode) {
  const std::string usage = UsageText("updater");
  // Walking the table itself makes the test fail for an outcome that is added there but missing
  // from the help.
  for (const OutcomeRow& row : kOutcomeTable) {
    std::string code = std::to_string(ExitCode(row.outcome));
    // The code is right-aligned in four columns, so 5 becomes three spaces and "5", then two
    // spaces and the meaning. The newline in the pattern makes sure the meaning ends its line. A
    // code of five digits would make the subtraction wrap around, and the string constructor would
    // throw.
    EXPECT_NE(usage.find(std::string(4 - code.size(), ' ') + code + "  " + row.meaning + "\n"),
              std::string::npos)
        << row.name;
  }
}

// The reader drops the program's name and turns the slash forms, in either case, into the
// double-dash forms that ParseOptions takes. It does not judge arguments: /X comes through
// unchanged.
TEST(WindowsCommandLineTest, ReadsTheRawLineAsWindowsProgramsDo) {
  struct Case {
    const char* raw;
    std::vector<std::string> arguments;
    // The --elevated-copy marker is reported here and taken out of the arguments, as the last row
    // shows.
    bool elevatedCopy = false;
  };
  // The raw lines are escaped twice, once for C++ and once for Windows. The row that reads a\\"b
  // c" d on the command line gives a\b c and d: two backslashes before a quote make one, and the
  // quote still opens a quoted part. When the whole of /D= stands inside quotes it ends at the
  // closing quote, so the /S behind it is still read.
  const Case cases[] = {
      {"QuillmarUpdater.exe", {}},
      {"\"C:\\Program Files\\Q\\QuillmarUpdater.exe\"  ", {}},
      // /D= takes the rest of the line, spaces included, without its end.
      {"Q.exe /S /D=C:\\Program Files\\Quillmar 5  ",
       {"--silent", "--path", "C:\\Program Files\\Quillmar 5"}},
      {"Q.exe /s /d=C:\\Q --yes", {"--silent", "--path", "C:\\Q --yes"}},
      {"Q.exe /D=\"C:\\Program Files\\Q\"", {"--path", "C:\\Program Files\\Q"}},
      {"Q.exe \"/D=C:\\Program Files\\Q\" /S", {"--path", "C:\\Program Files\\Q", "--silent"}},
      {"Q.exe /D=", {"--path", ""}},
      {"Q.exe /LOG=C:\\logs\\q.log /?", {"--log", "C:\\logs\\q.log", "--help"}},
      {"Q.exe \"/LOG=C:\\my logs\\q.log\"", {"--log", "C:\\my logs\\q.log"}},
      {"Q.exe --log \"C:\\my logs\\q.log\" --path C:\\Q",
       {"--log", "C:\\my logs\\q.log", "--path", "C:\\Q"}},
      // The C run-time's rules for quotes and backslashes.
      {"Q.exe a\\\\\"b c\" d", {"a\\b c", "d"}},
      {"Q.exe a\\\"b \"c \"\"d\"\"\"", {"a\"b", "c \"d\""}},
      {"Q.exe \"C:\\Q\\\\\" next", {"C:\\Q\\", "next"}},
      {"Q.exe \"\" /X", {"", "/X"}},
      {"Q.exe --elevated-copy /S /D=C:\\Q", {"--silent", "--path", "C:\\Q"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    WindowsCommandLine line = ReadWindowsCommandLine(c.raw);
    EXPECT_EQ(line.arguments, c.arguments);
    EXPECT_EQ(line.elevatedCopy, c.elevatedCopy);
  }
}

TEST(WindowsCommandLineTest, QuotedArgumentsReadBackAsTheyWere) {
  // An empty argument vanishes unless it is written as "". A quoted folder that ends in a
  // backslash, such as C:\my logs\, needs that backslash doubled, or it would turn the closing
  // quote into a literal one and swallow what follows.
  const std::string arguments[] = {
      "plain",  "",         "C:\\Program Files\\Q", "C:\\Q\\", "C:\\my logs\\", "say \"hi\"",
      "a\\\"b", "tab\there"};
  std::string raw = "Q.exe";
  std::vector<std::string> expected;
  for (const std::string& argument : arguments) {
    // All arguments share one line, so one that is quoted wrongly also spoils its neighbours.
    raw += " " + QuoteWindowsArgument(argument);
    expected.push_back(argument);
  }
  EXPECT_EQ(ReadWindowsCommandLine(raw).arguments, expected) << raw;
}

TEST(WindowsCommandLineTest, TheElevatedCopyReadsTheFirstCopysChoiceAndOptions) {
  struct Case {
    std::vector<std::string> given;
    // The log path and folder are handed over separately from the options: the second row is given
    // q.log, but the copy must receive C:\logs\q.log.
    std::string logPath;
    std::string folder;
  };
  // With an empty log path the parameters have to leave --log out, since --log with an empty value
  // is a fault and the copy's error must be empty.
  const Case cases[] = {
      {{"/S"}, "C:\\Users\\a b\\Temp\\QuillmarUpdater-1.log", "C:\\Program Files\\Quillmar"},
      {{"--yes", "--log", "q.log"}, "C:\\logs\\q.log", "D:\\Q"},
      {{}, "", "\\\\server\\share\\Quillmar 5\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Options first = ParseOptions(c.given);
    std::string raw = "QuillmarUpdater.exe " + ElevatedCopyParameters(first, c.logPath, c.folder);
    WindowsCommandLine line = ReadWindowsCommandLine(raw);
    EXPECT_TRUE(line.elevatedCopy) << raw;
    Options copy = ParseOptions(line.arguments);
    EXPECT_EQ(copy.error, "") << raw;
    EXPECT_EQ(copy.path, c.folder) << raw;
    EXPECT_EQ(copy.log, c.logPath) << raw;
    EXPECT_EQ(copy.silent, first.silent) << raw;
    EXPECT_EQ(copy.yes, first.yes) << raw;
  }
}

}  // namespace
