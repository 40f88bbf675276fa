// Names and texts a package carries: which names the packer refuses and why,
// how Windows' letter case is applied to every script, and how tables of
// both formats are read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "package/bare_name.h"
#include "package/file_table.h"
#include "package/file_tree.h"
#include "package/folder_walk.h"
#include "package/settings_record.h"
#include "package/table_proof.h"
#include "platform/package_text.h"
#include "platform/path.h"
#include "platform/utf8.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The packer's refusals: every name with the words its reason must hold, or
// nullptr for a name a package carries.
struct NameCase {
  std::string name;
  const char* reason;
};

const NameCase kNameCases[] = {
    {"Übersicht.txt", nullptr},
    {"説明.txt", nullptr},
    {"Ωμέγα.dat", nullptr},
    {"😀 notes.md", nullptr},
    {"com10", nullptr},
    {"console.log", nullptr},
    {"x.con", nullptr},
    {"...x", nullptr},
    {std::string(255, 'n'), nullptr},
    {std::string(252, 'x') + "説", nullptr},  // 255 bytes with a three-byte letter last
    {"", "empty"},
    {".", "by its place"},
    {"..", "by its place"},
    {std::string(256, 'n'), "256 bytes long; an update package holds names of at most 255"},
    {std::string(253, 'x') + "説", "256 bytes long"},
    {"a<b", "the character '<', which Windows does not allow"},
    {"a>b", "the character '>'"},
    {"a:b", "the character ':'"},
    {"say \"hi\"", "the character '\"'"},
    {"a|b", "the character '|'"},
    {"what?", "the character '?'"},
    {"*.txt", "the character '*'"},
    {"a\\b", "the character '\\'"},
    {"tab\there", "control character U+0009"},
    {std::string("nul\x1F") + "x", "control character U+001F"},
    {"name.", "ends in a dot"},
    {"name ", "ends in a space"},
    {"CON", "device CON"},
    {"prn.txt", "device PRN"},
    {"Aux .log", "device AUX"},
    {"nul.tar.gz", "device NUL"},
    {"COM1", "device COM1"},
    {"com9.dat", "device COM9"},
    {"lpt1", "device LPT1"},
    {"LPT9.txt", "device LPT9"},
    {"COM¹", "device COM¹"},
    {"lpt³.x", "device LPT³"},
    {"conout$", "device CONOUT$"},
    {"bad\xC3\x28", "not valid UTF-8"},
    {"over\xC0\xAFlong", "not valid UTF-8"},
    {"surrogate\xED\xA0\x80", "not valid UTF-8"},
    {"cut\xE8\xAA", "not valid UTF-8"},
    {"Latin-1 \xDC", "not valid UTF-8"},
};

TEST(PackageNames, RefusalsNameTheReason) {
  for (const NameCase& c : kNameCases) {
    std::optional<std::string> refusal = PackageNameRefusal(c.name);
    if (c.reason == nullptr) {
      EXPECT_FALSE(refusal.has_value()) << "'" << c.name << "': " << refusal.value_or("");
    } else {
      ASSERT_TRUE(refusal.has_value()) << "'" << c.name << "' was accepted";
      EXPECT_NE(refusal->find(c.reason), std::string::npos) << "'" << c.name << "': " << *refusal;
    }
  }
}

// The packer walks the folder as the file system has it: each refused name
// stops the walk with the name's path and the reason.
TEST(PackageNames, ThePackerRefusesSuchNamesInAFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows cannot create most of these names; the Linux packer is the one tried";
#else
  for (const NameCase& c : kNameCases) {
    if (c.reason == nullptr || c.name.empty() || c.name == "." || c.name == ".." ||
        c.name.size() > 255 || c.name.find('/') != std::string::npos) {
      continue;
    }
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in/fine.txt", "fine");
    WriteFile(platform::Join(dir / "in", c.name), "x");
    std::vector<SourceItem> items;
    platform::OsError error;
    EXPECT_FALSE(ScanPackageFolder(dir / "in", &items, &error));
    EXPECT_NE(error.Describe().find(platform::Join(dir / "in", c.name)), std::string::npos)
        << error.Describe();
    EXPECT_NE(error.Describe().find(c.reason), std::string::npos) << error.Describe();
  }
#endif
}

TEST(PackageNames, LetterCaseIsFoldedInEveryScriptAsWindowsFoldsIt) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Readme.TXT", "readme.txt.", true},
      {"Übersicht", "übersicht", true},
      {"ΩΜΈΓΑ", "ωμέγα", true},
      {"ДАННЫЕ", "данные", true},
      {"Ǆ", "ǆ", true},
      {"ÿ", "Ÿ", true},
      {"straße", "STRASSE", false},
      {"説明", "説明 ", true},
      {"😀", "😁", false},
      {"TempUpdate", "tempupdate ", true},
      {"a", "à", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EntryKey(c.a) == EntryKey(c.b), c.same) << c.a << " / " << c.b;
  }
}

// A table of the older format holds its names in the ANSI code page (code
// page 1252 here); one of this packer's holds them in UTF-8. Both give the
// same names in the tree.
std::vector<unsigned char> TableOf(uint32_t formatTag, const std::vector<std::string>& names) {
  std::vector<TableItem> items;
  for (const std::string& name : names) {
    TableItem item;
    item.name = name;
    items.push_back(item);
  }
  std::vector<unsigned char> table = EncodeFileTable(LayOutFileTable(items));
  table[0] = static_cast<unsigned char>(formatTag);
  table[1] = static_cast<unsigned char>(formatTag >> 8);
  return table;
}

std::vector<std::string> TopLevelNames(const FileTree& tree) {
  std::vector<std::string> names;
  for (const FileNode* node = tree.First(); node != nullptr; node = node->nextSibling)
    names.push_back(node->name);
  return names;
}

TEST(PackageNames, BothTableFormatsGiveUtf8Names) {
  const std::vector<std::string> utf8 = {"Übersicht.txt", "説明.txt", "ωμέγα", "😀"};
  std::vector<unsigned char> current = TableOf(kUtf8FileTableFormatTag, utf8);
  FileTree tree = BuildFileTree(current.data(), current.size());
  platform::OsError fault;
  EXPECT_TRUE(ProveFileTree(tree, kDeepestFolder, &fault)) << fault.Describe();
  std::vector<std::string> expected = {".", ".."};
  expected.insert(expected.end(), utf8.begin(), utf8.end());
  EXPECT_EQ(TopLevelNames(tree), expected);

  // An older package: its accented names in code page 1252, and names that
  // a package of this packer's first versions wrote in UTF-8 under the
  // older tag, which are kept as they are.
  std::vector<unsigned char> older =
      TableOf(kAnsiFileTableFormatTag, {"\xDC"
                                        "bersicht.txt",
                                        "caf\xE9 \x80.txt", "説明.txt"});
  FileTree olderTree = BuildFileTree(older.data(), older.size());
  EXPECT_TRUE(ProveFileTree(olderTree, kDeepestFolder, &fault)) << fault.Describe();
  const std::vector<std::string> names = TopLevelNames(olderTree);
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[4], "説明.txt");
  for (const std::string& name : names)
    EXPECT_TRUE(platform::IsValidUtf8(name)) << name;
#ifndef _WIN32
  // Windows reads them in its own ANSI code page, as it always has.
  EXPECT_EQ(names[2], "Übersicht.txt");
  EXPECT_EQ(names[3], "café €.txt");
#endif
}

TEST(PackageNames, EachFormatIsHeldToItsOwnRule) {
  const struct {
    uint32_t tag;
    std::string name;
    const char* fault;  // nullptr: proven
  } cases[] = {
      {kUtf8FileTableFormatTag, "bad\xC3\x28", "not valid UTF-8"},
      {kUtf8FileTableFormatTag, "what?", "the character '?'"},
      {kUtf8FileTableFormatTag, "name.", "ends in a dot"},
      // The older format's names were always held to the bare-name rule only,
      // and such a package installs as it did.
      {kAnsiFileTableFormatTag, "what?", nullptr},
      {kAnsiFileTableFormatTag, "name.", nullptr},
      {kAnsiFileTableFormatTag, "a:b", "refuses this name"},
      {kAnsiFileTableFormatTag, "com1.txt", "refuses this name"},
      {988, "fine", "format tag 988, expected 987 or 986"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> table = TableOf(c.tag, {c.name});
    FileTree tree = BuildFileTree(table.data(), table.size());
    platform::OsError fault;
    const bool proven = ProveFileTree(tree, kDeepestFolder, &fault);
    if (c.fault == nullptr) {
      EXPECT_TRUE(proven) << fault.Describe();
    } else {
      EXPECT_FALSE(proven);
      EXPECT_NE(fault.Describe().find(c.fault), std::string::npos) << fault.Describe();
    }
  }
}

TEST(PackageNames, SettingsTextsAreUtf8AndOlderOnesAreRead) {
  const struct {
    std::string title;
    std::string author;
    const char* fault;  // nullptr: encoded
  } cases[] = {
      {"Quillmar 5.2 — Übersicht 説明 😀", "Jörg Ünïcode", nullptr},
      {"bad \xC3\x28", "", "title: the text is not valid UTF-8"},
      {"fine", "Caf\xE9", "author: the text is not valid UTF-8"},
      {"line\nbreak", "", "title: the text holds the control character U+000A"},
  };
  for (const auto& c : cases) {
    UpdateSettings settings;
    settings.title = c.title;
    settings.author = c.author;
    platform::OsError error;
    std::vector<unsigned char> record = EncodeSettingsRecord(settings, &error);
    if (c.fault == nullptr) {
      ASSERT_EQ(record.size(), kSettingsRecordSize) << error.Describe();
      UpdateSettings read = DecodeSettingsRecord(record.data(), record.size());
      EXPECT_EQ(read.title, c.title);
      EXPECT_EQ(read.author, c.author);
    } else {
      EXPECT_TRUE(record.empty()) << c.title;
      EXPECT_NE(error.Describe().find(c.fault), std::string::npos) << error.Describe();
    }
  }
  // An older record, its title in code page 1252.
  std::vector<unsigned char> older(kSettingsRecordSize, 0);
  const std::string title =
      "J\xF6rg's \xDC"
      "bersicht";
  std::copy(title.begin(), title.end(), older.begin() + kTitleOffset);
  const UpdateSettings read = DecodeSettingsRecord(older.data(), older.size());
  EXPECT_TRUE(platform::IsValidUtf8(read.title));
#ifndef _WIN32
  EXPECT_EQ(read.title, "Jörg's Übersicht");
#endif
}

TEST(PackageNames, Cp1252CoversTheWholeCodePage) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {'A', "A"},  {0x80, "€"},        {0x81, "\xC2\x81"}, {0x8A, "Š"},        {0x8D, "\xC2\x8D"},
      {0x92, "’"}, {0x9D, "\xC2\x9D"}, {0x9F, "Ÿ"},        {0xA0, "\xC2\xA0"}, {0xC0, "À"},
      {0xDC, "Ü"}, {0xE9, "é"},        {0xFF, "ÿ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Cp1252ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8)
        << static_cast<int>(c.byte);
  }
  std::string all;
  for (int byte = 1; byte < 0x100; ++byte)
    all += static_cast<char>(byte);
  EXPECT_TRUE(platform::IsValidUtf8(platform::Cp1252ToUtf8(all)));
}

TEST(PackageNames, PathLengthsCountAsTheSystemCounts) {
  const std::string path = "ab説😀";
  // Windows counts UTF-16 units: 2 + 1 + 2; Linux counts bytes: 2 + 3 + 4.
  EXPECT_EQ(platform::SystemPathLength(path), platform::kPathSeparator == '\\' ? 5u : 9u);
}

}  // namespace
