#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/resource_trailer.h"
#include "platform/resources.h"
#include "tests/support/test_files.h"

namespace {

using platform::ResourceRef;
using testing_support::FileExists;
using testing_support::TempDir;
using testing_support::WriteFile;

// Reads a whole resource, remembering the largest piece the sink was given.
bool ReadAll(const ResourceRef& ref, std::string* content, size_t* largestPiece = nullptr) {
  content->clear();
  return platform::ReadResource(ref, [&](const unsigned char* data, size_t size) {
    content->append(reinterpret_cast<const char*>(data), size);
    if (largestPiece != nullptr && size > *largestPiece)
      *largestPiece = size;
    return true;
  });
}

class Resources : public testing::Test {
 protected:
  void TearDown() override { platform::SetResourceModule(""); }
};

TEST_F(Resources, ExecutablePathNamesTheRunningTestProgram) {
  const std::string path = platform::ExecutablePath();
  EXPECT_TRUE(FileExists(path)) << path;
  EXPECT_NE(path.find("platform_tests"), std::string::npos) << path;
}

TEST_F(Resources, TrailerResourcesAreFoundByIdAndTypeInAnyCase) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows executables carry their resources in the image, not in a trailer";
#else
  TempDir dir;
  WriteFile(dir / "stub", "an executable");
  // Larger than one piece of ReadResource, so that it is handed over in parts.
  std::string table(2 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = static_cast<char>(i % 251);
  WriteFile(dir / "table.bin", table);
  std::vector<platform::TrailerResource> resources(2);
  resources[0].type = "SETTINGS";
  resources[0].id = 132;
  resources[0].bytes = {'s', 'e', 't'};
  resources[1].type = "FILESTRUCTURE";
  resources[1].id = 131;
  resources[1].sourcePath = dir / "table.bin";
  platform::OsError error;
  ASSERT_TRUE(platform::WriteResourceTrailer(dir / "stub", dir / "stamped", resources, &error))
      << error.Describe();
  ASSERT_TRUE(platform::SetResourceModule(dir / "stamped"));

  ResourceRef ref;
  std::string content;
  ASSERT_TRUE(platform::LookupResource(132, "settings", &ref));
  ASSERT_TRUE(ReadAll(ref, &content));
  EXPECT_EQ(content, "set");

  size_t largestPiece = 0;
  ASSERT_TRUE(platform::LookupResource(131, "FileStructure", &ref));
  EXPECT_EQ(ref.size, table.size());
  ASSERT_TRUE(ReadAll(ref, &content, &largestPiece));
  EXPECT_TRUE(content == table) << "the table came back different";
  EXPECT_LE(largestPiece, 1024u * 1024u);

  EXPECT_FALSE(platform::ReadResource(ref, [](const unsigned char*, size_t) { return false; }))
      << "a sink that refuses stops the reading";
  EXPECT_FALSE(platform::LookupResource(133, "settings", &ref)) << "unknown id";
  EXPECT_FALSE(platform::LookupResource(132, "FILESTRUCTURE", &ref)) << "id of another type";
  EXPECT_FALSE(platform::LookupResource(132, "settingsx", &ref)) << "unknown type";

  // A damaged trailer, and then the running test program, which has none.
  std::string damaged = testing_support::ReadFile(dir / "stamped");
  damaged.back() ^= 1;
  WriteFile(dir / "damaged", damaged);
  ASSERT_TRUE(platform::SetResourceModule(dir / "damaged"));
  EXPECT_FALSE(platform::LookupResource(132, "SETTINGS", &ref));
  ASSERT_TRUE(platform::SetResourceModule(""));
  EXPECT_FALSE(platform::LookupResource(132, "SETTINGS", &ref));
  EXPECT_FALSE(platform::SetResourceModule(dir / "missing"));
#endif
}

// Runs inside a stamped copy of this test program only (see the next test):
// the running executable's own trailer is read by default.
TEST_F(Resources, DISABLED_TheRunningExecutableReadsItsOwnTrailer) {
  ResourceRef ref;
  std::string content;
  ASSERT_TRUE(platform::LookupResource(132, "Settings", &ref));
  ASSERT_TRUE(ReadAll(ref, &content));
  EXPECT_EQ(content, "from the trailer");
}

TEST_F(Resources, AStampedExecutableStillRunsAndFindsItsResources) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows executables carry their resources in the image, not in a trailer";
#else
  TempDir dir;
  std::vector<platform::TrailerResource> resources(1);
  resources[0].type = "SETTINGS";
  resources[0].id = 132;
  const std::string text = "from the trailer";
  resources[0].bytes.assign(text.begin(), text.end());
  platform::OsError error;
  const std::string stamped = dir / "stamped_platform_tests";
  ASSERT_TRUE(
      platform::WriteResourceTrailer(platform::ExecutablePath(), stamped, resources, &error))
      << error.Describe();
  testing_support::CommandResult run = testing_support::RunCommand(
      "'" + stamped +
      "' --gtest_also_run_disabled_tests"
      " --gtest_filter=Resources.DISABLED_TheRunningExecutableReadsItsOwnTrailer 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
#endif
}

// The Windows test program carries resources compiled from
// test_resources.rc, with upper-case type names.
TEST_F(Resources, ImageResourcesAreFoundByIdAndTypeInAnyCase) {
#ifndef _WIN32
  GTEST_SKIP() << "Linux executables carry resources in a trailer, tested above";
#else
  for (const std::string& module : {std::string(), platform::ExecutablePath()}) {
    SCOPED_TRACE(module.empty() ? "running executable" : "loaded as a data file");
    ASSERT_TRUE(platform::SetResourceModule(module));
    ResourceRef ref;
    std::string content;
    ASSERT_TRUE(platform::LookupResource(132, "settings", &ref));
    ASSERT_TRUE(ReadAll(ref, &content));
    EXPECT_EQ(content, "settings record");
    ASSERT_TRUE(platform::LookupResource(131, "FileStructure", &ref));
    ASSERT_TRUE(ReadAll(ref, &content));
    EXPECT_EQ(content, "file structure table");
    EXPECT_FALSE(platform::ReadResource(ref, [](const unsigned char*, size_t) { return false; }));
    EXPECT_FALSE(platform::LookupResource(133, "settings", &ref));
    EXPECT_FALSE(platform::LookupResource(132, "FILESTRUCTURE", &ref));
  }
  TempDir dir;
  WriteFile(dir / "not-an-image.exe", "plain text");
  EXPECT_FALSE(platform::SetResourceModule(dir / "not-an-image.exe"));
  EXPECT_FALSE(platform::SetResourceModule(dir / "missing.exe"));
#endif
}

#ifdef _WIN32
// The large resource of the Windows test program, as its build made it.
std::string LargeResource() {
  std::string line;
  for (int i = 0; i < 8; ++i)
    line += "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string content;
  for (int i = 1; i <= 9000; ++i)
    content += std::to_string(i) + ":" + line + "\n";
  return content;
}
#endif

// A package larger than a piece is read from the executable's file in
// pieces, never from the image, so that its pages are not brought into
// memory; a file put in the place of the loaded one is not read: the bytes
// then come from the image itself, whole.
TEST_F(Resources, ALargeResourceIsReadFromTheImagesOwnFileInPieces) {
#ifndef _WIN32
  GTEST_SKIP() << "Linux executables carry resources in a trailer, tested above";
#else
  const std::string expected = LargeResource();
  TempDir dir;
  const std::string copy = dir / "copy.exe";
  const std::string original = testing_support::ReadFile(platform::ExecutablePath());
  WriteFile(copy, original);
  for (const std::string& module : {std::string(), copy}) {
    SCOPED_TRACE(module.empty() ? "running executable" : "loaded as a data file");
    ASSERT_TRUE(platform::SetResourceModule(module));
    ResourceRef ref;
    ASSERT_TRUE(platform::LookupResource(130, "CompressedBinary", &ref));
    EXPECT_NE(ref.fileOffset, 0u);
    std::string content;
    size_t largestPiece = 0;
    ASSERT_TRUE(ReadAll(ref, &content, &largestPiece));
    EXPECT_TRUE(content == expected) << "the resource came back different";
    EXPECT_LE(largestPiece, 1024u * 1024u);
    EXPECT_LT(largestPiece, expected.size()) << "read from the image, not from the file";
  }

  // The loaded copy is renamed and another file takes its name, with other
  // bytes where the resource lies.
  ASSERT_TRUE(platform::MoveFileOver(copy, dir / "moved.exe"));
  std::string swapped = original;
  const size_t at = swapped.find("1:0123456789");
  ASSERT_NE(at, std::string::npos);
  swapped[at + 2] = 'X';
  WriteFile(copy, swapped);
  ResourceRef ref;
  ASSERT_TRUE(platform::LookupResource(130, "CompressedBinary", &ref));
  std::string content;
  size_t largestPiece = 0;
  ASSERT_TRUE(ReadAll(ref, &content, &largestPiece));
  EXPECT_TRUE(content == expected) << "the file put in the loaded one's place was read";
  ASSERT_TRUE(platform::SetResourceModule(""));
#endif
}

}  // namespace
