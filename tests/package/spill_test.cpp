/*
 * Checks the copying of a resource from the executable into a file on disk. On Linux the suite
 * stamps its resources onto a stub once and points lookups at the result, a setting that all cases
 * share; on Windows they are built into the test program. Damage to the package (a missing or
 * empty resource) is kept apart from failure of the target file, and the two give different
 * results.
 */
#include "package/resource_spill.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package/package_resources.h"
#include "platform/faults.h"
#include "platform/resource_trailer.h"
#include "platform/resources.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The bytes of fixtures/spill_resource.bin: every byte value, line ends and
// NULs included, so that any text-mode translation shows.
std::string Pattern(size_t size, unsigned step) {
  std::string bytes(size, '\0');
  // An odd step visits all 256 byte values in every 256 bytes. With step 31 the bytes start 7, 38,
  // 69, and the first NUL comes at index 231, as 231 * 31 + 7 is 28 * 256.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * step + 7) & 0xff);
  return bytes;
}

const std::string& FixtureBytes() {
  static const std::string bytes = Pattern(3000, 31);
  return bytes;
}

// The type is stored in upper case and looked up as "emptykind", so the case reaches the empty
// resource only if the lookup bridges the difference in case.
constexpr int kEmptyResourceId = 7;
constexpr char kEmptyResourceType[] = "EMPTYKIND";

#ifndef _WIN32
// Linux executables carry their resources in a trailer: the same resources
// as the Windows build's spill_test_resources.rc, stamped onto a small stub.
void StampResources(const TempDir& dir, std::vector<platform::TrailerResource> resources) {
  std::string stub = dir / "stub";
  WriteFile(stub, "not really a program");
  std::string stamped = dir / "stamped";
  platform::OsError error;
  ASSERT_TRUE(platform::WriteResourceTrailer(stub, stamped, resources, &error)) << error.Describe();
  // Later lookups read the stamped file, so the folder given here must last until the module is
  // set again.
  ASSERT_TRUE(platform::SetResourceModule(stamped));
}

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Runs at suite setup and again after the case that stamps a resource of its own.
void StampSuiteResources(const TempDir& dir) {
  StampResources(
      dir, {{kFileStructureResourceTypeStored, kFileStructureResourceId, "", Bytes(FixtureBytes())},
            {kEmptyResourceType, kEmptyResourceId, "", {}}});
}
#endif

class SpillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    resourceDir_ = new TempDir;
    StampSuiteResources(*resourceDir_);
#endif
  }

  static void TearDownTestSuite() {
#ifndef _WIN32
    // Moves the setting off the stamped file before the folder holding that file is deleted.
    platform::SetResourceModule("");
    delete resourceDir_;
    resourceDir_ = nullptr;
#endif
  }

  void TearDown() override {
    // Injected faults outlive the case that sets them. This runs even after a failed ASSERT, so
    // the next case starts with working writes.
    platform::faults::Reset();
  }

  std::string Target() const {
    return dir_ / "CompressedFileStructure.bin";
  }

#ifndef _WIN32
  // Shared by the whole suite, unlike dir_, which each case gets anew for its target file.
  static TempDir* resourceDir_;
#endif
  TempDir dir_;
};

#ifndef _WIN32
TempDir* SpillTest::resourceDir_ = nullptr;
#endif

TEST_F(SpillTest, WritesTheResourceByteForByteFoundByItsLowerCaseTypeName) {
  WriteFile(Target(), "an older, longer file that must be cut to nothing first");
  platform::OsError error;
  ASSERT_EQ(SpillResource(kFileStructureResourceId, kFileStructureResourceType, Target(), &error),
            PackageRead::kGood)
      << error.Describe();
  EXPECT_EQ(ReadFile(Target()), FixtureBytes());
}

TEST_F(SpillTest, MissingOrEmptyResourceLeavesAnEmptyFileAndIsADamagedPackage) {
  struct Case {
    int id;
    const char* type;
    const char* detail;
  } cases[] = {
      {kPayloadResourceId, kPayloadResourceType, "no such resource"},
      {kFileStructureResourceId, "compressedbinary", "no such resource"},
      {kEmptyResourceId, "emptykind", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Old content makes the final check mean something: the file must be emptied even though there
    // is nothing to write into it.
    WriteFile(Target(), "old content");
    platform::OsError error;
    EXPECT_EQ(SpillResource(c.id, c.type, Target(), &error), PackageRead::kDamaged);
    EXPECT_NE(error.detail.find(c.detail), std::string::npos) << error.Describe();
    EXPECT_TRUE(FileExists(Target()));
    EXPECT_EQ(ReadFile(Target()), "");
  }
}

TEST_F(SpillTest, TargetThatCannotBeCreatedOrWrittenFails) {
  platform::OsError error;
  // The parent folder does not exist, so the failure comes at creation, before any write.
  std::string unreachable = dir_ / "no-such-folder/out.bin";
  EXPECT_EQ(
      SpillResource(kFileStructureResourceId, kFileStructureResourceType, unreachable, &error),
      PackageRead::kFailed);
  EXPECT_EQ(error.operation, "create");
  EXPECT_EQ(error.path, unreachable);
  EXPECT_FALSE(FileExists(unreachable));

  constexpr int kDiskFull = 28;
  // Set only now, so that the spill above fails for its own reason. The injected code must come
  // back unchanged in error.code.
  platform::faults::FailAt(platform::faults::Op::kWrite, 1, kDiskFull, true);
  EXPECT_EQ(SpillResource(kFileStructureResourceId, kFileStructureResourceType, Target(), &error),
            PackageRead::kFailed);
  EXPECT_EQ(error.operation, "write");
  EXPECT_EQ(error.code, kDiskFull);
}

TEST_F(SpillTest, ResourceLargerThanOneReadIsWrittenWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows maps resources into memory and writes them in one piece; reading in "
                  "pieces happens only for the Linux resource trailer";
#else
  // More than two of the trailer reader's 1 MiB pieces.
  std::string large = Pattern(2 * 1024 * 1024 + 4321, 13);
  TempDir stampDir;
  StampResources(stampDir, {{kPayloadResourceTypeStored, kPayloadResourceId, "", Bytes(large)}});
  platform::OsError error;
  // The result is kept rather than asserted at once: a failed ASSERT would return here, delete
  // stampDir and leave the other cases looking for resources in a file that is gone.
  bool spilled = SpillResource(kPayloadResourceId, kPayloadResourceType, Target(), &error) ==
                 PackageRead::kGood;
  // The suite's resources come back for the other cases.
  StampSuiteResources(*resourceDir_);
  ASSERT_TRUE(spilled) << error.Describe();
  EXPECT_EQ(ReadFile(Target()), large);
#endif
}

}  // namespace
