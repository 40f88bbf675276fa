#include "platform/process.h"

#include <gtest/gtest.h>

namespace {

// What a Windows program's start-up code must split back into the same
// arguments: quotes where there is white space, escaped quotes, and
// backslashes doubled only where a quote follows them.
TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{"tool", "sign", "-in", "C:\\out\\a.exe"}, "tool sign -in C:\\out\\a.exe"},
      {{"tool", "C:\\Program Files\\x.pem"}, "tool \"C:\\Program Files\\x.pem\""},
      {{"tool", ""}, "tool \"\""},
      {{"tool", "say \"hi\""}, "tool \"say \\\"hi\\\"\""},
      {{"tool", "a\\\"b"}, "tool \"a\\\\\\\"b\""},
      {{"tool", "C:\\some folder\\"}, "tool \"C:\\some folder\\\\\""},
      {{"tool", "tab\there"}, "tool \"tab\there\""},
  };
  for (const auto& [arguments, line] : cases)
    EXPECT_EQ(platform::WindowsCommandLine(arguments), line);
}

TEST(RunProcess, HandsOverArgumentsAsTheyAreAndCollectsTheOutput) {
  platform::ProcessResult result;
  platform::OsError error;
#ifdef _WIN32
  ASSERT_TRUE(
      platform::RunProcess({"cmd", "/c", "echo out& echo err 1>&2& exit 3"}, &result, &error))
      << error.Describe();
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_NE(result.output.find("out"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("err"), std::string::npos) << result.output;
#else
  // The shell below is the program being run: no shell reads the arguments
  // on their way, so "$HOME" and the quote arrive as written.
  ASSERT_TRUE(
      platform::RunProcess({"sh", "-c", "printf '%s|' \"$@\"; echo err >&2; read line || exit 3",
                            "sh", "a b", "c\"d", "$HOME", ""},
                           &result, &error))
      << error.Describe();
  EXPECT_EQ(result.exitStatus, 3) << "standard input is not empty";
  EXPECT_EQ(result.output, "a b|c\"d|$HOME||err\n");
#endif
  bool missing = false;
  EXPECT_FALSE(platform::RunProcess({"quillmar-no-such-program"}, &result, &error, &missing));
  EXPECT_TRUE(missing);
  EXPECT_NE(error.Describe().find("quillmar-no-such-program"), std::string::npos)
      << error.Describe();
}

}  // namespace
