#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/resources.h"
#include "tests/pack/packer_command.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using packer_command::kSettings;
using packer_command::Pack;
using packer_command::PackerPath;
using packer_command::Quote;
using Result = testing_support::CommandResult;

class PackerCommand : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(PackerPath()))
      GTEST_SKIP() << "quillmar-pack is not built: " << PackerPath();
    WriteFile(dir_ / "in/a.txt", "hello");
    WriteFile(dir_ / "in/sub/b.bin", std::string(4096, 'b'));
    WriteFile(dir_ / "s.toml", kSettings);
  }
  TempDir dir_;
};

TEST_F(PackerCommand, BuildsVerifiesAndInspects) {
  Result build = Pack("build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "s.toml") + " -o " +
                      Quote(dir_ / "res"));
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "res/settings.bin"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "res/filestructure.gz"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "res/compressedbinary.gz"));

  Result verify = Pack("verify " + Quote(dir_ / "res"));
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_NE(verify.output.find("package intact"), std::string::npos) << verify.output;

  Result inspect = Pack("inspect " + Quote(dir_ / "res"));
  EXPECT_EQ(inspect.status, 0) << inspect.output;
  for (const char* text : {"\"Quillmar 7 update\"", "54972", "\"/old:/older.dll\"", "sub/", "b.bin",
                           "4096", "files             2"}) {
    EXPECT_NE(inspect.output.find(text), std::string::npos) << text << "\n" << inspect.output;
  }

  // A damaged payload: verify fails and says where.
  std::string payload = ReadFile(dir_ / "res/compressedbinary.gz");
  payload[payload.size() - 6] ^= 0x40;
  WriteFile(dir_ / "res/compressedbinary.gz", payload);
  Result damaged = Pack("verify " + Quote(dir_ / "res"));
  EXPECT_EQ(damaged.status, 1) << damaged.output;
  EXPECT_NE(damaged.output.find("payload: incorrect data check"), std::string::npos)
      << damaged.output;
}

TEST_F(PackerCommand, StampsPrebuiltResources) {
  ASSERT_EQ(Pack("build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "s.toml") + " -o " +
                 Quote(dir_ / "res"))
                .status,
            0);
  // The test executable serves as the stub: it is an executable of the
  // system the tests run on.
  Result stamp = Pack("build --settings-bin " + Quote(dir_ / "res/settings.bin") + " --table-gz " +
                      Quote(dir_ / "res/filestructure.gz") + " --payload-gz " +
                      Quote(dir_ / "res/compressedbinary.gz") + " --stub " +
                      Quote(platform::ExecutablePath()) + " -o " + Quote(dir_ / "updater"));
  ASSERT_EQ(stamp.status, 0) << stamp.output;
  Result verify = Pack("verify " + Quote(dir_ / "updater"));
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_NE(verify.output.find("no Authenticode signature"), std::string::npos) << verify.output;
#ifndef _WIN32
  EXPECT_NE(verify.output.find("a Linux updater has none"), std::string::npos) << verify.output;
#endif

  // Resources that an updater would refuse are not stamped into one.
  std::string payload = ReadFile(dir_ / "res/compressedbinary.gz");
  WriteFile(dir_ / "res/compressedbinary.gz", payload + std::string(1, '\0'));
  Result refused = Pack("build --settings-bin " + Quote(dir_ / "res/settings.bin") +
                        " --table-gz " + Quote(dir_ / "res/filestructure.gz") + " --payload-gz " +
                        Quote(dir_ / "res/compressedbinary.gz") + " --stub " +
                        Quote(platform::ExecutablePath()) + " -o " + Quote(dir_ / "refused"));
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("bytes after the end of the gzip stream"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists(dir_ / "refused"));
}

TEST_F(PackerCommand, ReportsErrorsWithAFailingStatus) {
  WriteFile(dir_ / "bad.toml", std::string(kSettings) + "colour = \"blue\"\n");
  const std::pair<std::string, std::string> cases[] = {
      {"build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "bad.toml") + " -o " +
           Quote(dir_ / "res"),
       "unknown key 'colour'"},
      {"build " + Quote(dir_ / "in") + " -o " + Quote(dir_ / "res"), "--settings"},
      {"build --table-gz x -o " + Quote(dir_ / "res"), "go together"},
      {"verify " + Quote(dir_ / "s.toml"), "neither an updater"},
      {"inspect " + Quote(dir_ / "missing"), "does not exist"},
      {"", "subcommand is required"},
  };
  for (const auto& [arguments, wording] : cases) {
    Result result = Pack(arguments);
    EXPECT_NE(result.status, 0) << arguments;
    EXPECT_NE(result.output.find(wording), std::string::npos) << arguments << "\n" << result.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "res/settings.bin"));
  Result help = Pack("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("inspect"), std::string::npos);
}

}  // namespace
