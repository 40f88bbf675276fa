// The updater's log: lines with the time, phases with their times, files,
// failures and the outcome, and a log that cannot be written never stopping
// the run.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/update_log.h"
#include "platform/path.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// The log's lines without their ends.
std::vector<std::string> Lines(const std::string& text) {
  // Splits at each '\n'. A last piece without one still counts as a line, while a '\n' at the very
  // end adds no empty line: "a\nb\n" and "a\nb" both give "a", "b".
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    // The '.' in the pattern of Texts does not match '\r', so a line ending in "\r\n" would fail
    // there if this stayed.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Each line: "YYYY-MM-DD HH:MM:SS.mmm  text". Returns the texts, and fails
// the test for a line without its time.
std::vector<std::string> Texts(const std::string& path) {
  static const std::regex kLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  (.*)$)");
  std::vector<std::string> texts;
  for (const std::string& line : Lines(ReadFile(path))) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, kLine)) << line;
    // A line that does not match leaves no groups, so it is kept whole. The texts then still stand
    // at the same index as their lines, and the caller's comparisons go on.
    texts.push_back(match.size() > 1 ? match[1].str() : line);
  }
  return texts;
}

TEST(UpdateLog, TellsTheRunLineByLineAsItHappens) {
  TempDir dir;
  const std::string path = dir / "update.log";
  UpdateLog log;
  ASSERT_TRUE(log.Open(path));
  log.Note("Package: Quillmar 5.2");
  log.PhaseStarted(UpdatePhase::kSpillTable);
  // Already in the file, before the run ends: a kill now loses nothing.
  EXPECT_EQ(Texts(path).size(), 2u);
  // Starting a phase also closes the one before it, so this call writes two lines: the time of
  // phase 1, then the start of phase 7.
  log.PhaseStarted(UpdatePhase::kInstall);
  log.FileChanged(FileChange::kReplaced, "/q/quillmar4.exe", 1234);
  log.FileChanged(FileChange::kAdded, "/q/new\nline.txt", 5);
  log.FileChanged(FileChange::kRemoved, "/q/old.dll", 0);
  log.Failure(platform::MakeOsError("write", "/q/channels/shop.chn", 13));
  log.End(UpdateOutcome::kRestored, "Update failed: 1 file could not be installed");

  std::vector<std::string> texts = Texts(path);
  // One note, two phase starts, two phase times, three files, one failure and two lines from End
  // make 11. It is an ASSERT because the fixed indexes below would run past a shorter vector.
  ASSERT_EQ(texts.size(), 11u) << ReadFile(path);
  EXPECT_EQ(texts[0], "Package: Quillmar 5.2");
  EXPECT_EQ(texts[1], "Phase 1: find the file table");
  EXPECT_TRUE(std::regex_match(texts[2], std::regex(R"(Phase 1 took \d+\.\d{3} s)"))) << texts[2];
  EXPECT_EQ(texts[3], "Phase 7: install the staged files");
  EXPECT_EQ(texts[4], "Replaced /q/quillmar4.exe (1234 bytes)");
  // A line end in a name cannot break the line or forge another.
  EXPECT_EQ(texts[5], "Added /q/new\\x0aline.txt (5 bytes)");
  EXPECT_EQ(texts[6], "Removed /q/old.dll");
  // Searching backwards from position 0 can only match at the start, so this checks a prefix. The
  // system's own wording of the error is left open; only its code, 13, is looked for.
  EXPECT_EQ(texts[7].rfind("Failed: write '/q/channels/shop.chn': ", 0), 0u) << texts[7];
  EXPECT_NE(texts[7].find("(13)"), std::string::npos) << texts[7];
  // The end closes the open phase, then says what the user saw and the code.
  EXPECT_TRUE(std::regex_match(texts[8], std::regex(R"(Phase 7 took \d+\.\d{3} s)"))) << texts[8];
  EXPECT_EQ(texts[9], "Shown to the user: Update failed: 1 file could not be installed");
  EXPECT_EQ(texts[10].rfind("Outcome: exit code 8, failed, restored (", 0), 0u) << texts[10];
}

TEST(UpdateLog, GivenFileIsAppendedToAndATemporaryOneIsNew) {
  TempDir dir;
  const std::string path = dir / "update.log";
  testing_support::WriteFile(path, "2024-01-01 00:00:00.000  an earlier run\n");
  {
    // The block destroys this log before the file is read back.
    UpdateLog log;
    ASSERT_TRUE(log.Open(path));
    log.Note("this run");
  }
  EXPECT_EQ(Texts(path), (std::vector<std::string>{"an earlier run", "this run"}));

  UpdateLog first;
  UpdateLog second;
  ASSERT_TRUE(first.OpenInTemporaryFolder("quill-log-test"));
  // Both logs are open at once with the same prefix, probably within the same second, so their
  // names must differ by more than the time.
  ASSERT_TRUE(second.OpenInTemporaryFolder("quill-log-test"));
  const std::string firstPath = first.Path();
  const std::string secondPath = second.Path();
  first.Note("first");
  second.Note("second");
  EXPECT_NE(firstPath, secondPath);
  EXPECT_EQ(firstPath.rfind(platform::Join(platform::TemporaryFolder(), "quill-log-test-"), 0), 0u)
      << firstPath;
  EXPECT_TRUE(std::regex_search(firstPath, std::regex(R"(-\d{8}-\d{6}-\d+\.log$)"))) << firstPath;
  EXPECT_EQ(Texts(firstPath), std::vector<std::string>{"first"});
  EXPECT_EQ(Texts(secondPath), std::vector<std::string>{"second"});
  // These files lie outside dir, so its cleanup does not reach them.
  testing_support::RemoveTree(firstPath);
  testing_support::RemoveTree(secondPath);
}

TEST(UpdateLog, ALogThatCannotBeWrittenIsReportedOnceAndKeepsNothing) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string path;
  };
  std::vector<Case> cases = {{"folder missing", dir / "missing/update.log"},
                             {"a folder in the way", dir.path()}};
#ifndef _WIN32
  // This device can be opened but refuses every write, so the failure comes after Open and not in
  // it.
  cases.push_back({"disk full", "/dev/full"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> reports;
    // The callback holds a reference to reports, which is declared first so that it outlives the
    // log.
    UpdateLog log([&reports](const std::string& text) { reports.push_back(text); });
    // The result is not checked, since whether Open itself fails depends on the case.
    log.Open(c.path);
    log.Note("one");
    log.PhaseStarted(UpdatePhase::kInstall);
    log.Failure(platform::MakeOsError("write", "x", 5));
    log.End(UpdateOutcome::kUpdated, "");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(c.path), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("goes on without a log"), std::string::npos) << reports[0];
    EXPECT_FALSE(log.IsOpen());
  }
}

}  // namespace
