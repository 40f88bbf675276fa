#include "update/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<JournalStep> Steps() {
  return {{JournalStep::Kind::kMove, "Old", "TempUpdate/old/1"},
          {JournalStep::Kind::kMakeFolder, "", "Screens/[12] New"},
          {JournalStep::Kind::kMove, "TempUpdate/files/A/a", "A/a"},
          {JournalStep::Kind::kMove, "TempUpdate/files/" + std::string(300, 'n'), "long"}};
}

JournalRead Read(const std::string& path, JournalContents* contents) {
  platform::OsError error;
  return ReadJournal(path, contents, &error);
}

// What is written is read back, step for step, and the commit record turns
// the journal into a complete update's; the size is known beforehand.
TEST(Journal, ReadsBackWhatWasWrittenAndTheCommit) {
  TempDir dir;
  const std::string path = dir / "journal";
  JournalWriter writer;
  platform::OsError error;
  ASSERT_TRUE(writer.Write(path, Steps(), &error)) << error.Describe();
  JournalContents contents;
  ASSERT_EQ(Read(path, &contents), JournalRead::kGood);
  EXPECT_EQ(contents.steps, Steps());
  EXPECT_FALSE(contents.committed);

  ASSERT_TRUE(writer.Commit(&error)) << error.Describe();
  writer.Close();
  ASSERT_EQ(Read(path, &contents), JournalRead::kGood);
  EXPECT_EQ(contents.steps, Steps());
  EXPECT_TRUE(contents.committed);
  EXPECT_EQ(ReadFile(path).size(), JournalSize(Steps()));

  JournalWriter again;
  EXPECT_FALSE(again.Write(path, Steps(), &error)) << "a journal is never written over";
}

// A journal cut short anywhere (a kill or a power cut in the middle of a
// write), or with a byte changed, reads as the whole records before the
// damage: never a step that was not written, never a commit that was not.
TEST(Journal, ATornOrDamagedRecordEndsTheJournal) {
  TempDir dir;
  const std::string whole = dir / "whole";
  JournalWriter writer;
  platform::OsError error;
  ASSERT_TRUE(writer.Write(whole, Steps(), &error));
  ASSERT_TRUE(writer.Commit(&error));
  writer.Close();
  const std::string bytes = ReadFile(whole);
  const std::string cut = dir / "cut";
  // The first record: its size and check value, the kind, the format's
  // name and version, and the number of steps.
  const size_t firstRecord = 8 + 1 + 8 + 4 + 8;
  size_t lastCount = 0;
  for (size_t length = 0; length <= bytes.size(); ++length) {
    WriteFile(cut, bytes.substr(0, length));
    JournalContents contents;
    const JournalRead read = Read(cut, &contents);
    if (length < firstRecord) {
      EXPECT_EQ(read, JournalRead::kUnreadable) << length;
      continue;
    }
    ASSERT_EQ(read, JournalRead::kGood) << length;
    ASSERT_LE(contents.steps.size(), Steps().size());
    for (size_t i = 0; i < contents.steps.size(); ++i)
      EXPECT_EQ(contents.steps[i], Steps()[i]) << length;
    EXPECT_GE(contents.steps.size(), lastCount) << length;
    lastCount = contents.steps.size();
    EXPECT_EQ(contents.committed, length == bytes.size()) << length;
  }
  EXPECT_EQ(lastCount, Steps().size());

  // A byte changed in the third step's record: the first two stand.
  std::string damaged = bytes;
  const size_t at = bytes.find("TempUpdate/files/A/a");
  ASSERT_NE(at, std::string::npos);
  damaged[at + 3] ^= 0x20;
  WriteFile(cut, damaged);
  JournalContents contents;
  ASSERT_EQ(Read(cut, &contents), JournalRead::kGood);
  const std::vector<JournalStep> steps = Steps();
  EXPECT_EQ(contents.steps, std::vector<JournalStep>(steps.begin(), steps.begin() + 2));
  EXPECT_FALSE(contents.committed);
}

TEST(Journal, TellsAMissingJournalFromSomeoneElsesFile) {
  TempDir dir;
  JournalContents contents;
  EXPECT_EQ(Read(dir / "none", &contents), JournalRead::kMissing);
  WriteFile(dir / "notes", "a file of the user's that happens to carry the journal's name\n");
  EXPECT_EQ(Read(dir / "notes", &contents), JournalRead::kUnreadable);
  EXPECT_TRUE(contents.steps.empty());
}

}  // namespace
