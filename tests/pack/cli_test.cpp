#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "platform/resources.h"
#include "tests/pack/packer_command.h"
#include "tests/support/test_files.h"
#include "tools/pack/stamp.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using packer_command::kSettings;
using packer_command::Pack;
using packer_command::PackerPath;
using packer_command::Quote;
using packer_command::UpdaterStub;
using packer_command::WindowsTestStub;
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
  // The updater of this build, for the system the tests run on.
  Result stamp = Pack("build --settings-bin " + Quote(dir_ / "res/settings.bin") + " --table-gz " +
                      Quote(dir_ / "res/filestructure.gz") + " --payload-gz " +
                      Quote(dir_ / "res/compressedbinary.gz") + " --stub " + Quote(UpdaterStub()) +
                      " -o " + Quote(dir_ / "updater"));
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
                        Quote(UpdaterStub()) + " -o " + Quote(dir_ / "refused"));
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("bytes after the end of the gzip stream"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists(dir_ / "refused"));
}

TEST_F(PackerCommand, ReportsErrorsWithAFailingStatus) {
  WriteFile(dir_ / "bad.toml", std::string(kSettings) + "colour = \"blue\"\n");
  WriteFile(dir_ / "whole.toml",
            "title = \"T\"\nidentifier = 1\nrequired_version = 7\nremoval_list = [\"*\"]\n");
  const std::pair<std::string, std::string> cases[] = {
      {"build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "bad.toml") + " -o " +
           Quote(dir_ / "res"),
       "unknown key 'colour'"},
      {"build " + Quote(dir_ / "in") + " -o " + Quote(dir_ / "res"), "--settings"},
      {"build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "whole.toml") + " -o " +
           Quote(dir_ / "res"),
       "the item '*' removes the whole installation, everything in it; if that is meant, say "
       "so with allow_remove_all = true"},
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

// A package goes into an updater and nothing else: another program would
// carry it through every check and update nothing. build refuses such a
// stub before anything is written, and inspect and verify refuse such a
// program even when it carries a package.
TEST_F(PackerCommand, RefusesWhatIsNotAnUpdater) {
  std::vector<std::pair<std::string, std::string>> programs = {
      {"the packer itself", PackerPath()},
      {"the tests' own program", platform::ExecutablePath()},
  };
  if (fs::exists("/bin/ls"))
    programs.push_back({"a system program", "/bin/ls"});
  if (fs::exists(WindowsTestStub())) {
    // The Windows test stub with another internal name, and with no
    // internal name at all: programs of someone else's.
    const std::string stub = ReadFile(WindowsTestStub());
    const std::string name = std::string("Q\0u\0i\0l\0l\0m\0a\0r\0U\0p\0d\0a\0t\0e\0r\0", 30);
    const std::string key = std::string("I\0n\0t\0e\0r\0n\0a\0l\0N\0a\0m\0e\0", 24);
    ASSERT_NE(stub.find(name), std::string::npos);
    std::string other = stub;
    other[other.find(name) + 28] = 'X';
    WriteFile(dir_ / "other.exe", other);
    std::string unnamed = stub;
    unnamed[unnamed.find(key)] = 'X';
    WriteFile(dir_ / "unnamed.exe", unnamed);
    programs.push_back({"another Windows program", dir_ / "other.exe"});
    programs.push_back({"a Windows program without the name", dir_ / "unnamed.exe"});
  }
  ASSERT_EQ(Pack("build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "s.toml") + " -o " +
                 Quote(dir_ / "res"))
                .status,
            0);
  for (const auto& [label, program] : programs) {
    SCOPED_TRACE(label);
    Result build = Pack("build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "s.toml") +
                        " --stub " + Quote(program) + " -o " + Quote(dir_ / "out"));
    EXPECT_EQ(build.status, 1) << build.output;
    EXPECT_NE(build.output.find("it is not a Quillmar updater"), std::string::npos) << build.output;
    Result prebuilt = Pack("build --settings-bin " + Quote(dir_ / "res/settings.bin") +
                           " --table-gz " + Quote(dir_ / "res/filestructure.gz") +
                           " --payload-gz " + Quote(dir_ / "res/compressedbinary.gz") + " --stub " +
                           Quote(program) + " -o " + Quote(dir_ / "out"));
    EXPECT_EQ(prebuilt.status, 1) << prebuilt.output;
    EXPECT_NE(prebuilt.output.find("it is not a Quillmar updater"), std::string::npos)
        << prebuilt.output;
    EXPECT_FALSE(fs::exists(dir_ / "out"));

    // The same program with a package stamped in by other means.
    std::string error;
    ASSERT_TRUE(pack::StampUpdater(program, dir_ / "carrier",
                                   pack::PackageStampResources(PackageOutputPaths{
                                       dir_ / "res/settings.bin", dir_ / "res/filestructure.gz",
                                       dir_ / "res/compressedbinary.gz"}),
                                   &error))
        << error;
    for (const char* command : {"verify ", "inspect "}) {
      Result read = Pack(command + Quote(dir_ / "carrier"));
      EXPECT_EQ(read.status, 1) << read.output;
      EXPECT_NE(read.output.find("it is not a Quillmar updater"), std::string::npos) << read.output;
    }
  }
  // Nothing was left behind by the refused builds.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    left.insert(entry.path().filename().string());
  left.erase("other.exe");
  left.erase("unnamed.exe");
  EXPECT_EQ(left, (std::set<std::string>{"carrier", "in", "res", "s.toml"}));
}

// An updater under a name that its system does not run as it is gets a
// warning; the build goes on.
TEST_F(PackerCommand, WarnsOfAnUpdaterNamedForTheOtherSystem) {
  struct Case {
    std::string stub;
    const char* output;
    const char* warning;  // empty: none
  };
  std::vector<Case> cases;
#ifndef _WIN32
  cases.push_back({UpdaterStub(), "updater.exe",
                   "is a Linux updater, but its name ends in .exe as a Windows program's does"});
  cases.push_back({UpdaterStub(), "updater", ""});
#endif
  std::string windowsStub;
#ifdef _WIN32
  windowsStub = UpdaterStub();
#else
  if (fs::exists(WindowsTestStub()))
    windowsStub = WindowsTestStub();
#endif
  if (!windowsStub.empty()) {
    cases.push_back({windowsStub, "Updater",
                     "is a Windows updater, but its name does not end in .exe, without which "
                     "Windows does not run it"});
    cases.push_back({windowsStub, "UPDATER.EXE", ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Result build = Pack("build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "s.toml") +
                        " --stub " + Quote(c.stub) + " -o " + Quote(dir_ / c.output));
    EXPECT_EQ(build.status, 0) << build.output;
    EXPECT_TRUE(fs::is_regular_file(dir_ / c.output));
    if (*c.warning != '\0') {
      EXPECT_NE(build.output.find("warning: '" + (dir_ / c.output) + "' " + c.warning),
                std::string::npos)
          << build.output;
    } else {
      EXPECT_EQ(build.output.find("warning"), std::string::npos) << build.output;
    }
    fs::remove(dir_ / c.output);
  }
}

// A package that removes the whole installation (the settings allowed it)
// says so wherever it is read.
TEST_F(PackerCommand, SaysThatAPackageRemovesTheWholeInstallation) {
  WriteFile(dir_ / "whole.toml",
            "title = \"T\"\nidentifier = 1\nrequired_version = 7\n"
            "removal_list = [\"/*\"]\nallow_remove_all = true\n");
  Result build = Pack("build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "whole.toml") + " -o " +
                      Quote(dir_ / "res"));
  ASSERT_EQ(build.status, 0) << build.output;
  Result verify = Pack("verify " + Quote(dir_ / "res"));
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_NE(verify.output.find("the removal item '/*' removes the whole installation"),
            std::string::npos)
      << verify.output;
  Result inspect = Pack("inspect --summary " + Quote(dir_ / "res"));
  EXPECT_NE(inspect.output.find("(removes the whole installation, everything in it)"),
            std::string::npos)
      << inspect.output;
  Result stamp = Pack("build --settings-bin " + Quote(dir_ / "res/settings.bin") + " --table-gz " +
                      Quote(dir_ / "res/filestructure.gz") + " --payload-gz " +
                      Quote(dir_ / "res/compressedbinary.gz") + " --stub " + Quote(UpdaterStub()) +
                      " -o " + Quote(dir_ / "updater"));
  EXPECT_EQ(stamp.status, 0) << stamp.output;
  EXPECT_NE(stamp.output.find("warning: the removal item '/*' of"), std::string::npos)
      << stamp.output;
}

}  // namespace
