/*
 * Checks the conversion between update settings and their record of fixed size, in both
 * directions. Encoding refuses a text that does not fit and returns no bytes, with the reason in
 * the error. Decoding reports no error: it takes what the given length covers and leaves the rest
 * zero or empty.
 */
#include "package/settings_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SettingsRecord, RoundTripsEveryField) {
  UpdateSettings in;
  // Too large for a signed 16-bit number; read as one, it would come back as -10564.
  in.identifier = 54972;
  in.requiredVersion = 17;
  in.scanDrives = 1;
  in.validatePath = 1;
  in.title = "Quillmar 5 update";
  in.author = "The Quillmar team";
  // Neither 0 nor 1, so a conversion through bool would show, coming back as 1.
  in.runInstaller = 2;
  in.screenPathMode = 1;
  in.removalList = "\\Docs\\*:\\old.dll";
  platform::OsError error;
  std::vector<unsigned char> bytes = EncodeSettingsRecord(in, &error);
  ASSERT_EQ(bytes.size(), kSettingsRecordSize) << error.Describe();
  UpdateSettings out = DecodeSettingsRecord(bytes.data(), bytes.size());
  EXPECT_EQ(out.identifier, 54972);
  EXPECT_EQ(out.requiredVersion, 17);
  EXPECT_EQ(out.scanDrives, 1);
  EXPECT_EQ(out.validatePath, 1);
  EXPECT_EQ(out.title, in.title);
  EXPECT_EQ(out.author, in.author);
  EXPECT_EQ(out.runInstaller, 2);
  EXPECT_EQ(out.screenPathMode, 1);
  EXPECT_EQ(out.removalList, in.removalList);
}

TEST(SettingsRecord, ShortRecordsLeaveUncoveredFieldsEmptyAndTextsStopAtTheirField) {
  // Without a NUL anywhere, only the field's own size can stop a text from running on into the
  // next field.
  std::vector<unsigned char> bytes(kSettingsRecordSize, 'x');
  bytes[4] = 5;
  bytes[5] = 0;
  bytes[6] = 0xFF;  // bytes 6 and 7 are not part of the version
  bytes[7] = 0xFF;
  UpdateSettings full = DecodeSettingsRecord(bytes.data(), bytes.size());
  EXPECT_EQ(full.requiredVersion, 5);
  EXPECT_EQ(full.title, std::string(kTitleSize, 'x'));
  EXPECT_EQ(full.author, std::string(kAuthorSize, 'x'));
  EXPECT_EQ(full.removalList, std::string(kRemovalListSize, 'x'));

  // The length ends three bytes into the title, so the title keeps those three and the fields
  // after it get their empty values.
  UpdateSettings cut = DecodeSettingsRecord(bytes.data(), kTitleOffset + 3);
  EXPECT_EQ(cut.title, "xxx");
  EXPECT_TRUE(cut.author.empty());
  EXPECT_EQ(cut.runInstaller, 0);
  EXPECT_TRUE(cut.removalList.empty());

  UpdateSettings none = DecodeSettingsRecord(nullptr, 0);
  EXPECT_EQ(none.identifier, 0);
  EXPECT_TRUE(none.title.empty());
}

TEST(SettingsRecord, TextTooLongForItsFieldIsRefusedByName) {
  struct Case {
    const char* field;
    UpdateSettings settings;
  };
  UpdateSettings title;
  title.title = std::string(256, 't');
  UpdateSettings author;
  author.author = std::string(1408, 'a');
  UpdateSettings removal;
  removal.removalList = std::string(6012, 'r');
  for (const Case& c :
       {Case{"title", title}, Case{"author", author}, Case{"removal list", removal}}) {
    // Fresh for each case, so a field name left by an earlier refusal cannot satisfy the check.
    platform::OsError error;
    EXPECT_TRUE(EncodeSettingsRecord(c.settings, &error).empty()) << c.field;
    EXPECT_NE(error.Describe().find(c.field), std::string::npos) << error.Describe();
  }
  // One character less than each refused length: 255, 1407 and 6011 must all fit at once.
  UpdateSettings longest;
  longest.title = std::string(255, 't');
  longest.author = std::string(1407, 'a');
  longest.removalList = std::string(6011, 'r');
  platform::OsError error;
  std::vector<unsigned char> bytes = EncodeSettingsRecord(longest, &error);
  ASSERT_EQ(bytes.size(), kSettingsRecordSize) << error.Describe();
  EXPECT_EQ(DecodeSettingsRecord(bytes.data(), bytes.size()).author, longest.author);
}

}  // namespace
