// The packer's inputs and outputs where other users can reach them: a FIFO
// or a device named as an input is refused at once instead of blocking the
// packer, and a link that another user plants where the packer writes (a
// shared folder such as /tmp, the packer run as root) is never written
// through.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/pack/packer_command.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using packer_command::kSettings;
using packer_command::Pack;
using packer_command::PackerPath;
using packer_command::Quote;
using packer_command::UpdaterStub;
using packer_command::WindowsTestStub;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFile;
using Result = testing_support::CommandResult;

// The user who plants: nobody, who owns nothing here.
constexpr const char kOtherUser[] = "65534";

class PlantedFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(PackerPath()) || !fs::exists(UpdaterStub()))
      GTEST_SKIP() << "the packer or the updater is not built";
    WriteFile(dir_ / "in/a.txt", "hello");
    WriteFile(dir_ / "s.toml", kSettings);
  }

  // The packer, bounded in time: a packer that waits on an input ends with
  // timeout's status 124 instead of hanging the tests.
  Result BoundedPack(const std::string& arguments) const {
    return RunCommand("timeout 60 " + Quote(PackerPath()) + " " + arguments + " 2>&1");
  }

  std::string Build(const std::string& extra) const {
    return "build " + Quote(dir_ / "in") + " -s " + Quote(dir_ / "s.toml") + " " + extra;
  }

  TempDir dir_;
};

TEST_F(PlantedFiles, InputsThatAreNotFilesAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir_ / "fifo").c_str(), (dir_ / "link-to-fifo").c_str()), 0);
  WriteFile(dir_ / "in2/a.txt", "hello");
  ASSERT_EQ(::mkfifo((dir_ / "in2/b").c_str(), 0600), 0);
  ASSERT_EQ(Pack(Build("-o " + Quote(dir_ / "res"))).status, 0);
  const std::string fifo = Quote(dir_ / "fifo");
  struct Case {
    const char* label;
    std::string arguments;
    std::string wording;
  };
  const std::string isFifo = "it is a FIFO";
  const std::vector<Case> cases = {
      {"verify", "verify " + fifo, isFifo},
      {"inspect", "inspect " + fifo, isFifo},
      {"verify through a link", "verify " + Quote(dir_ / "link-to-fifo"), isFifo},
      {"verify a device", "verify /dev/zero", "it is a character device"},
      {"the settings", "build " + Quote(dir_ / "in") + " -s " + fifo + " -o " + Quote(dir_ / "o"),
       isFifo},
      {"the folder", "build " + fifo + " -s " + Quote(dir_ / "s.toml") + " -o " + Quote(dir_ / "o"),
       isFifo},
      {"a file in the folder",
       "build " + Quote(dir_ / "in2") + " -s " + Quote(dir_ / "s.toml") + " -o " +
           Quote(dir_ / "o"),
       "it is neither a regular file nor a folder"},
      {"the stub", Build("--stub " + fifo + " -o " + Quote(dir_ / "o")), isFifo},
      {"the signing certificate",
       Build("--stub " + Quote(UpdaterStub()) + " --sign-cert " + fifo + " -o " +
             Quote(dir_ / "o")),
       isFifo},
      {"the settings record",
       "build --settings-bin " + fifo + " --table-gz " + Quote(dir_ / "res/filestructure.gz") +
           " --payload-gz " + Quote(dir_ / "res/compressedbinary.gz") + " --stub " +
           Quote(UpdaterStub()) + " -o " + Quote(dir_ / "o"),
       isFifo},
      {"the payload",
       "build --settings-bin " + Quote(dir_ / "res/settings.bin") + " --table-gz " +
           Quote(dir_ / "res/filestructure.gz") + " --payload-gz " + fifo + " --stub " +
           Quote(UpdaterStub()) + " -o " + Quote(dir_ / "o"),
       isFifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result result = BoundedPack(c.arguments);
    EXPECT_EQ(result.status, 1) << "124 means that the packer waited: " << result.output;
    EXPECT_NE(result.output.find(c.wording), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(dir_ / "o"));
  }
}

// Another user plants links where the packer, run as root, writes: under
// the names of its outputs and of the temporary files and folders it used
// to make beside them. Root's files stay as they were, and the packer
// either writes its own new file in the link's place or refuses.
TEST_F(PlantedFiles, LinksPlantedByAnotherUserAreNotWrittenThrough) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "planting as another user for root's packer needs root";
  if (RunCommand("command -v setpriv >/dev/null").status != 0)
    GTEST_SKIP() << "setpriv (util-linux) is not installed";
  // A folder everyone may write, sticky as /tmp is, and root's own files.
  const std::string shared = dir_ / "shared";
  fs::create_directories(shared);
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::permissions(shared, fs::perms(01777));
  const std::string secret = dir_ / "secret";
  WriteFile(secret, "root only");
  fs::permissions(secret, fs::perms(0600));
  const std::string secretFolder = dir_ / "secret-folder";
  WriteFile(secretFolder + "/kept", "kept");
  fs::permissions(secretFolder, fs::perms(0700));
  ASSERT_EQ(Pack(Build("-o " + Quote(dir_ / "res"))).status, 0);
  const std::string prebuilt = "build --settings-bin " + Quote(dir_ / "res/settings.bin") +
                               " --table-gz " + Quote(dir_ / "res/filestructure.gz") +
                               " --payload-gz " + Quote(dir_ / "res/compressedbinary.gz");

  struct Case {
    const char* label;
    // Names in the shared folder, each with what a link there leads to.
    std::vector<std::pair<std::string, std::string>> plants;
    std::string arguments;
    const char* output;  // in shared; empty: the packer refuses
    const char* refusal;
  };
  const std::string linuxStub = " --stub " + Quote(UpdaterStub());
  std::vector<Case> cases = {
      {"the Linux updater's temporary names",
       {{"updater.tmp", secret}, {"updater.part", secret}},
       Build(linuxStub + " -o " + Quote(shared + "/updater")),
       "updater",
       ""},
      {"the output itself",
       {{"updater", secret}},
       Build(linuxStub + " -o " + Quote(shared + "/updater")),
       "updater",
       ""},
      {"the resource folder's names",
       {{"updater.resources", secretFolder}, {"updater.resources1", secretFolder}},
       Build(linuxStub + " -o " + Quote(shared + "/updater")),
       "updater",
       ""},
      {"prebuilt resources stamped",
       {{"updater.tmp", secret}, {"updater", secret}},
       prebuilt + linuxStub + " -o " + Quote(shared + "/updater"),
       "updater",
       ""},
      {"the folder of resources",
       {{"res", secretFolder}},
       Build("-o " + Quote(shared + "/res")),
       "",
       "it is a link; name the folder itself"},
      {"a folder of the other user's for the resources",
       {{"res", ""}},
       Build("-o " + Quote(shared + "/res")),
       "",
       "it belongs to another user"},
  };
  if (fs::exists(WindowsTestStub())) {
    cases.push_back(
        {"the Windows updater's temporary names",
         {{"updater.exe.part", secret},
          {"updater.exe.part-unsigned", secret},
          {"updater.exe.part-signed", secret}},
         Build("--stub " + Quote(WindowsTestStub()) + " -o " + Quote(shared + "/updater.exe")),
         "updater.exe",
         ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(shared))
      fs::remove_all(entry.path());
    // A link, or with no target a folder of the other user's own.
    for (const auto& [name, target] : c.plants) {
      const std::string plant = target.empty() ? "mkdir " : "ln -s " + Quote(target) + " ";
      ASSERT_EQ(RunCommand(std::string("setpriv --reuid ") + kOtherUser + " --regid " + kOtherUser +
                           " --clear-groups " + plant + Quote(shared + "/" + name))
                    .status,
                0);
    }
    Result result = BoundedPack(c.arguments);
    EXPECT_EQ(ReadFile(secret), "root only");
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms(0600));
    std::set<std::string> kept;
    for (const auto& entry : fs::directory_iterator(secretFolder))
      kept.insert(entry.path().filename().string());
    EXPECT_EQ(kept, std::set<std::string>{"kept"});
    if (*c.output == '\0') {
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find(c.refusal), std::string::npos) << result.output;
      continue;
    }
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string output = shared + "/" + c.output;
    struct stat info;
    ASSERT_EQ(::lstat(output.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link in its place was replaced";
    EXPECT_EQ(info.st_uid, 0u);
    Result verify = Pack("verify " + Quote(output));
    EXPECT_EQ(verify.status, 0) << verify.output;
    // Only the output and what the other user planted are there.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(shared))
      names.insert(entry.path().filename().string());
    std::set<std::string> expected = {c.output};
    for (const auto& plant : c.plants)
      expected.insert(plant.first);
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
