#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <map>
#include <string>
#include <vector>

#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/path.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Every entry a search returns, by name, with its folder flag.
using Listing = std::map<std::string, bool>;

Listing List(platform::DirectorySearch& search) {
  Listing listing;
  platform::DirEntry entry;
  while (search.Next(&entry)) {
    EXPECT_TRUE(listing.emplace(entry.name, entry.isDirectory).second)
        << entry.name << " listed twice";
  }
  return listing;
}

class DirectorySearchTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "a.txt", "a");
    WriteFile(dir_ / "B.TXT", "b");
    WriteFile(dir_ / "noext", "n");
    WriteFile(dir_ / "[13] Old.txt", "o");
    platform::CreateFolder(dir_ / "[12] New");
    platform::CreateFolder(dir_ / "sub");
  }

  std::string Pattern(const std::string& mask) const {
    return dir_.path() + platform::kPathSeparatorText + mask;
  }

  TempDir dir_;
};

TEST_F(DirectorySearchTest, MasksMatchAsOnWindows) {
  const Listing everything = {{".", true},      {"..", true},      {"a.txt", false},
                              {"B.TXT", false}, {"noext", false},  {"[13] Old.txt", false},
                              {"sub", true},    {"[12] New", true}};
  struct Case {
    const char* mask;
    Listing expected;
  };
  const Case cases[] = {
      {"*", everything},
      {"*.*", everything},
      {"*.txt", {{"a.txt", false}, {"B.TXT", false}, {"[13] Old.txt", false}}},
      {"?.TXT", {{"a.txt", false}, {"B.TXT", false}}},
      {"[12]*.*", {{"[12] New", true}}},  // brackets are plain characters
      {"NOEXT", {{"noext", false}}},
      {"S*", {{"sub", true}}},
  };
  // One search object, restarted for every mask.
  platform::DirectorySearch search;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    ASSERT_TRUE(search.Start(Pattern(c.mask)));
    EXPECT_EQ(List(search), c.expected);
    platform::DirEntry entry;
    EXPECT_FALSE(search.Next(&entry)) << "the end stays the end";
  }
}

TEST_F(DirectorySearchTest, StartFailsWhenNothingCanBeListed) {
  const std::string patterns[] = {
      Pattern("*.dll"),
      Pattern("missing") + platform::kPathSeparatorText + "*",
      Pattern("a.txt") + platform::kPathSeparatorText + "*",
  };
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    platform::DirectorySearch search;
    EXPECT_TRUE(platform_test::FailsWithReason([&] { return search.Start(pattern); }));
    platform::DirEntry entry;
    EXPECT_FALSE(search.Next(&entry));
  }
}

// A walk must not follow links out of the tree it walks. On Linux a link to
// a folder is not a folder; on Windows a folder link is a folder that says it
// is a link.
TEST_F(DirectorySearchTest, LinksAreFlagged) {
  std::string reason;
  if (!platform_test::MakeLink(dir_ / "sub", dir_ / "folder-link", true, &reason) ||
      !platform_test::MakeLink(dir_ / "a.txt", dir_ / "file-link", false, &reason)) {
    GTEST_SKIP() << "this system cannot make symbolic links here: " << reason;
  }
  platform::DirectorySearch search;
  ASSERT_TRUE(search.Start(Pattern("*-link")));
  std::map<std::string, platform::DirEntry> found;
  platform::DirEntry entry;
  while (search.Next(&entry))
    found[entry.name] = entry;
  ASSERT_EQ(found.size(), 2u);

  EXPECT_TRUE(found["folder-link"].isLink);
  EXPECT_TRUE(found["file-link"].isLink);
  EXPECT_FALSE(found["file-link"].isDirectory);
#ifdef _WIN32
  EXPECT_TRUE(found["folder-link"].isDirectory);
#else
  EXPECT_FALSE(found["folder-link"].isDirectory);
#endif
}

// An exact lookup takes wildcards as ordinary characters, reports a link
// as itself, and names an entry as the system does.
TEST_F(DirectorySearchTest, LooksOneEntryUpByItsExactName) {
  struct Case {
    std::string name;
    platform::Lookup result;
    std::string found;
    bool isDirectory;
  };
  std::vector<Case> cases = {
      {"a.txt", platform::Lookup::kFound, "a.txt", false},
      {"sub", platform::Lookup::kFound, "sub", true},
      {"*", platform::Lookup::kMissing, "", false},
      {"[12]*", platform::Lookup::kMissing, "", false},
      {"a.tx?", platform::Lookup::kMissing, "", false},
      {"missing", platform::Lookup::kMissing, "", false},
      {"a.txt/inside", platform::Lookup::kMissing, "", false},
  };
#ifdef _WIN32
  // Windows finds an entry by names it does not store: the found name is
  // the stored one.
  cases.push_back({"SUB", platform::Lookup::kFound, "sub", true});
  cases.push_back({"sub.", platform::Lookup::kFound, "sub", true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DirEntry entry;
    ASSERT_EQ(platform::LookUpEntry(dir_.path(), c.name, &entry), c.result);
    if (c.result != platform::Lookup::kFound)
      continue;
    EXPECT_EQ(entry.name, c.found);
    EXPECT_EQ(entry.isDirectory, c.isDirectory);
    EXPECT_FALSE(entry.isLink);
  }

#ifndef _WIN32
  // Linux reads a regular file's permission bits with its kind, so that
  // nobody asks for them again; a folder has none to give.
  ASSERT_EQ(::chmod((dir_ / "a.txt").c_str(), 0640), 0);
  platform::DirEntry file;
  ASSERT_EQ(platform::LookUpEntry(dir_.path(), "a.txt", &file), platform::Lookup::kFound);
  EXPECT_EQ(file.mode, 0640u);
  platform::DirEntry folder;
  ASSERT_EQ(platform::LookUpEntry(dir_.path(), "sub", &folder), platform::Lookup::kFound);
  EXPECT_EQ(folder.mode, platform::kUnknownMode);
#endif

  std::string reason;
  if (!platform_test::MakeLink(dir_ / "sub", dir_ / "link", true, &reason))
    GTEST_SKIP() << "no link to look up: " << reason;
  platform::DirEntry link;
  ASSERT_EQ(platform::LookUpEntry(dir_.path(), "link", &link), platform::Lookup::kFound);
  EXPECT_TRUE(link.isLink);
  EXPECT_EQ(link.mode, platform::kUnknownMode);
}

}  // namespace
