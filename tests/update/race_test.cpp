// Races with another user. The updater runs as root on an installation that
// an ordinary user (uid 65534, started through setpriv) may change; at the
// moment the updater reaches a folder, the fault injector pauses it while
// the user swaps that folder, or the folder holding it, for a link to a
// root-only folder outside the installation. Whatever the updater does then,
// the root-only folder must come out exactly as it was. Each race is tried
// a few times, with a fresh tree each time; the pause makes every try hit
// the moment.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/report_text.h"
#include "package/staging_layout.h"
#include "platform/faults.h"
#include "platform/folder_handle.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "status/update_status.h"
#include "tests/support/installation.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "update/delete_tree.h"
#include "update/journal.h"
#include "update/recovery.h"
#include "update/update_worker.h"

namespace {

namespace fs = std::filesystem;

using platform::faults::Op;
using testing_support::Entry;
using testing_support::MakeTree;
using testing_support::SnapshotTree;
using testing_support::TempDir;

using Snapshot = std::map<std::string, std::string>;

constexpr uid_t kOtherUser = 65534;
// Each race is tried five times in the test command; QUILL_RACE_TRIES asks
// for a longer run on demand.
int Tries() {
  const char* asked = std::getenv("QUILL_RACE_TRIES");
  const int tries = asked != nullptr ? std::atoi(asked) : 0;
  return tries > 0 ? tries : 5;
}

// Runs update_race_user as the other user, and asks it for one swap at a
// time.
class OtherUser {
 public:
  // False when it cannot be started here (not root, no setpriv, or the
  // other user cannot reach the program).
  bool Start(const std::string& target) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
      return false;
    std::string self = platform::ExecutablePath();
    const std::string program = self.substr(0, self.rfind('/') + 1) + "update_race_user";
    int toUser[2];
    int fromUser[2];
    if (::pipe2(toUser, O_CLOEXEC) != 0 || ::pipe2(fromUser, O_CLOEXEC) != 0)
      return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toUser[0], 0);
      ::dup2(fromUser[1], 1);
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
              program.c_str(), target.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toUser[0]);
    ::close(fromUser[1]);
    // A program that could not start must fail the ping, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    to_ = ::fdopen(toUser[1], "w");
    from_ = ::fdopen(fromUser[0], "r");
    // A first line that names nothing: the answer shows that the program
    // runs as the other user (it may not, when that user cannot reach it).
    return pid_ > 0 && to_ != nullptr && from_ != nullptr && Swap(std::string()) == 0;
  }

  ~OtherUser() {
    if (to_ != nullptr)
      std::fclose(to_);
    if (from_ != nullptr)
      std::fclose(from_);
    if (pid_ > 0)
      ::waitpid(pid_, nullptr, 0);
  }

  // Swaps the folder `path` (or, for "FOLDER/*", every folder in FOLDER)
  // for a link to the target; the number of folders swapped.
  int Swap(const std::string& path) {
    std::fprintf(to_, "%s\n", path.c_str());
    std::fflush(to_);
    char line[64];
    int swapped = -1;
    if (std::fgets(line, sizeof line, from_) == nullptr ||
        std::sscanf(line, "swapped %d", &swapped) != 1) {
      return -1;
    }
    return swapped;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// Gives `path` and everything below it to the other user.
void GiveToOtherUser(const std::string& path) {
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0) << entry.path();
}

// Pauses the updater at the first call of `op` once `ready` holds, and runs
// `act` there.
void PauseWhen(Op op, std::function<bool()> ready, std::function<void()> act) {
  platform::faults::PauseAt(op, 1, [op, ready, act] {
    if (ready())
      act();
    else
      PauseWhen(op, ready, act);
  });
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

uint32_t ModeOf(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A scratch folder the other user can pass through, with a root-only
// folder in it that holds `secret`.
class RaceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    secret_ = scratch_ / "secret";
    MakeTree(secret_, {{"files/bin/run.sh", "root's own"},
                       {"files/a.txt", "root's"},
                       {"Update.journal", "root's journal"},
                       {"old/1/keep.txt", "root's"},
                       {"notes/n.txt", "root's"}});
    ASSERT_EQ(::chmod(secret_.c_str(), 0700), 0);
    ASSERT_EQ(::chmod((secret_ + "/files/bin/run.sh").c_str(), 0600), 0);
    secretBefore_ = SnapshotTree(secret_);
    secretModes_ = Modes(secret_);
  }
  void TearDown() override {
    platform::faults::Reset();
    platform::SetResourceModule(std::string());
  }

  static std::map<std::string, uint32_t> Modes(const std::string& root) {
    std::map<std::string, uint32_t> modes;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      modes[entry.path().string()] = ModeOf(entry.path().string());
    return modes;
  }

  // Checks the root-only folder; true if it is exactly as it was.
  bool ExpectSecretUntouched() {
    const bool same = SnapshotTree(secret_) == secretBefore_ && Modes(secret_) == secretModes_;
    EXPECT_EQ(SnapshotTree(secret_), secretBefore_);
    EXPECT_EQ(Modes(secret_), secretModes_);
    EXPECT_EQ(ModeOf(secret_ + "/files/bin/run.sh"), 0600u);
    return same;
  }

  // Runs a whole update of `install` with the package of `package`.
  UpdateReport RunUpdateOf(const std::string& install, const std::vector<Entry>& package) {
    testing_support::PackageDescription description;
    for (const Entry& entry : package)
      description.files.emplace_back(entry.path, entry.content);
    testing_support::ScopedPackage updater(
        scratch_ / ("updater" + std::to_string(++runs_) + ".exe"),
        testing_support::CompressParts(testing_support::BuildPackageParts(description)));
    UpdateStatus status;
    ObservedNothing events;
    std::atomic<bool> stop{false};
    UpdateRequest request;
    request.installPath = install;
    status.PublishState(WizardState::kUpdateStarted);
    RunUpdate(request, status, events, stop);
    platform::SetResourceModule(std::string());
    return status.report;
  }

  class ObservedNothing : public UpdateEvents {};

  TempDir scratch_;
  std::string secret_;
  Snapshot secretBefore_;
  std::map<std::string, uint32_t> secretModes_;
  int runs_ = 0;
};

// The clean-up: a folder the user filled is removed from old/; once the
// walk is inside it, the user swaps every folder not yet entered for a link.
TEST_F(RaceTest, TheCleanUpNeverEntersAFolderSwappedForALink) {
  OtherUser user;
  if (!user.Start(secret_))
    GTEST_SKIP() << "needs root, setpriv and a build the other user can reach";
  int swappedInAll = 0;
  int changedOutside = 0;
  const int tries = Tries();
  for (int attempt = 0; attempt < tries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt + 1));
    const std::string old = scratch_ / ("old" + std::to_string(attempt));
    std::vector<Entry> docs;
    for (int folder = 0; folder < 6; ++folder) {
      for (int file = 0; file < 40; ++file) {
        docs.push_back(
            {"Docs/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt", "user's"});
      }
    }
    MakeTree(old, docs);
    GiveToOtherUser(old + "/Docs");
    platform::FolderHandle parent;
    ASSERT_TRUE(parent.Open(old));
    int swapped = -1;
    // The second listing: Docs itself has been listed, its last folder
    // entered.
    platform::faults::PauseAt(Op::kListFolder, 2, [&] { swapped = user.Swap(old + "/Docs/*"); });
    std::vector<platform::OsError> failures;
    const bool removed = DeleteTreeIn(parent, "Docs", &failures);
    platform::faults::Reset();

    EXPECT_GT(swapped, 0) << "the race was not run";
    swappedInAll += swapped;
    changedOutside += ExpectSecretUntouched() ? 0 : 1;
    // The folders the user renamed aside were never listed by the walk, so
    // the folder stays and the failure says so.
    EXPECT_FALSE(removed);
    EXPECT_FALSE(failures.empty());
    for (const auto& entry : fs::recursive_directory_iterator(old))
      EXPECT_FALSE(entry.is_symlink()) << entry.path() << ": a swapped-in link was left";
  }
  std::printf(
      "clean-up race: %d tries, %d folders swapped for links, the root-only folder "
      "changed in %d\n",
      tries, swappedInAll, changedOutside);
}

// The mode copy: after staging, the user swaps the staging folder for a link
// to a root-only folder holding a 0600 file at the staged file's place.
TEST_F(RaceTest, TheModeCopyNeverChangesAFileOutside) {
  OtherUser user;
  if (!user.Start(secret_))
    GTEST_SKIP() << "needs root, setpriv and a build the other user can reach";
  int hits = 0;
  int changedOutside = 0;
  const int tries = Tries();
  for (int attempt = 0; attempt < tries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt + 1));
    const std::string install = scratch_ / ("install" + std::to_string(attempt));
    MakeTree(install, {{"bin/run.sh", "old script"}, {"a.txt", "old a"}});
    ASSERT_EQ(::chmod((install + "/bin/run.sh").c_str(), 0755), 0);
    ASSERT_EQ(::chown(install.c_str(), kOtherUser, kOtherUser), 0);
    const Snapshot before = SnapshotTree(install);
    int swapped = -1;
    const std::string staging = install + "/" + kStagingFolderName;
    platform::faults::PauseAt(Op::kFileMode, 1, [&] { swapped = user.Swap(staging); });
    const UpdateReport report =
        RunUpdateOf(install, {{"bin/run.sh", "new script"}, {"a.txt", "new a"}});
    platform::faults::Reset();

    EXPECT_EQ(swapped, 1) << "the race was not run";
    hits += swapped == 1 ? 1 : 0;
    changedOutside += ExpectSecretUntouched() ? 0 : 1;
    // Exactly old or exactly new, the staging folder aside.
    Snapshot after = SnapshotTree(install);
    for (auto it = after.begin(); it != after.end();)
      it = it->first.rfind(kStagingFolderName, 0) == 0 ? after.erase(it) : std::next(it);
    const Snapshot updated = {{"a.txt", "new a"}, {"bin/", ""}, {"bin/run.sh", "new script"}};
    EXPECT_TRUE(after == before || after == updated) << SummaryText(report);
    if (after == updated) {
      EXPECT_EQ(ModeOf(install + "/bin/run.sh"), 0755u);
    }
  }
  std::printf(
      "mode copy race: %d tries, %d swaps at the mode copy, the root-only folder "
      "changed in %d\n",
      tries, hits, changedOutside);
}

// Staging: the user swaps the staging folder for a link right after it is
// made, before the staged tree's folder is.
TEST_F(RaceTest, StagingNeverWritesThroughASwappedStagingFolder) {
  OtherUser user;
  if (!user.Start(secret_))
    GTEST_SKIP() << "needs root, setpriv and a build the other user can reach";
  int hits = 0;
  int changedOutside = 0;
  const int tries = Tries();
  for (int attempt = 0; attempt < tries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt + 1));
    const std::string install = scratch_ / ("staged" + std::to_string(attempt));
    MakeTree(install, {{"a.txt", "old a"}});
    ASSERT_EQ(::chown(install.c_str(), kOtherUser, kOtherUser), 0);
    const Snapshot before = SnapshotTree(install);
    int swapped = -1;
    const std::string staging = install + "/" + kStagingFolderName;
    PauseWhen(
        Op::kCreateFolder, [&] { return IsFolder(staging); },
        [&] { swapped = user.Swap(staging); });
    const UpdateReport report = RunUpdateOf(install, {{"b/c.txt", "new"}});
    platform::faults::Reset();

    EXPECT_EQ(swapped, 1) << "the race was not run";
    hits += swapped == 1 ? 1 : 0;
    changedOutside += ExpectSecretUntouched() ? 0 : 1;
    EXPECT_FALSE(report.Succeeded());
    Snapshot after = SnapshotTree(install);
    for (auto it = after.begin(); it != after.end();)
      it = it->first.rfind(kStagingFolderName, 0) == 0 ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, before);
  }
  std::printf(
      "staging race: %d tries, %d swaps as the staged tree's folder was made, the "
      "root-only folder changed in %d\n",
      tries, hits, changedOutside);
}

// Recovery: once it has read the journal of an interrupted update, the user
// swaps the staging folder for a link to a root-only folder that holds a
// journal of its own.
TEST_F(RaceTest, RecoveryNeverActsThroughASwappedStagingFolder) {
  OtherUser user;
  if (!user.Start(secret_))
    GTEST_SKIP() << "needs root, setpriv and a build the other user can reach";
  int hits = 0;
  int changedOutside = 0;
  const int tries = Tries();
  for (int attempt = 0; attempt < tries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt + 1));
    const std::string install = scratch_ / ("recover" + std::to_string(attempt));
    // An update that moved a.txt aside and was ended there.
    MakeTree(install, {{"keep.txt", "keep"}});
    const StagingLayout staging = StagingLayoutFor(install);
    ASSERT_EQ(::mkdir(staging.folder.c_str(), 0700), 0);
    MakeTree(staging.folder,
             {{"StagingFolder.mark", kStagingMarkText}, {"old/1", "old a"}, {"files/", ""}});
    const StagingLayout places = StagingPlacesRelative();
    JournalWriter writer;
    platform::OsError error;
    ASSERT_TRUE(writer.Write(staging.journal,
                             {{JournalStep::Kind::kMove, "a.txt", places.old + "/1"},
                              {JournalStep::Kind::kMove, places.tree + "/a.txt", "a.txt"}},
                             &error))
        << error.Describe();
    writer.Close();
    ASSERT_EQ(::chown(install.c_str(), kOtherUser, kOtherUser), 0);
    int swapped = -1;
    platform::faults::PauseAt(Op::kMoveFile, 1, [&] { swapped = user.Swap(staging.folder); });
    const Recovery recovery = RecoverInterruptedUpdate(install);
    platform::faults::Reset();

    EXPECT_EQ(swapped, 1) << "the race was not run";
    hits += swapped == 1 ? 1 : 0;
    changedOutside += ExpectSecretUntouched() ? 0 : 1;
    // The move back went through the staging folder as it was opened.
    EXPECT_EQ(testing_support::ReadFile(install + "/a.txt"), "old a");
    // Its clean-up found a link in its place and left it.
    EXPECT_EQ(recovery.outcome, Recovery::Outcome::kFailed);
  }
  std::printf(
      "recovery race: %d tries, %d swaps once the journal was read, the root-only "
      "folder changed in %d\n",
      tries, hits, changedOutside);
}

// A retired staging folder left by an earlier update: once the next updater
// holds it open and has found it its own, the user swaps it for a link to a
// root-only folder. The free goes on in the folder it holds, and the link's
// target stays as it was.
TEST_F(RaceTest, FreeingARetiredFolderNeverFollowsALinkPutInItsPlace) {
  OtherUser user;
  if (!user.Start(secret_))
    GTEST_SKIP() << "needs root, setpriv and a build the other user can reach";
  int hits = 0;
  int changedOutside = 0;
  const int tries = Tries();
  for (int attempt = 0; attempt < tries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt + 1));
    const std::string install = scratch_ / ("retired" + std::to_string(attempt));
    const std::string retired = install + "/" + kRetiredStagingPrefix + "k3x9q0ab";
    MakeTree(install, {{"keep.txt", "keep"}});
    MakeTree(
        retired,
        {{"StagingFolder.mark", kStagingMarkText}, {"old/1", "old a"}, {"old/2/b.txt", "old b"}});
    ASSERT_EQ(::chmod(retired.c_str(), 0700), 0);
    ASSERT_EQ(::chown(install.c_str(), kOtherUser, kOtherUser), 0);
    int swapped = -1;
    // The first listing is the installation's, the second the retired
    // folder's, once it was opened and checked.
    platform::faults::PauseAt(Op::kListFolder, 2, [&] { swapped = user.Swap(retired); });
    const Recovery recovery = RecoverInterruptedUpdate(install);
    platform::faults::Reset();

    EXPECT_EQ(swapped, 1) << "the race was not run";
    hits += swapped == 1 ? 1 : 0;
    changedOutside += ExpectSecretUntouched() ? 0 : 1;
    // What the folder held is gone from where it was moved to; the link in
    // its place stays, and its removal is a failure the log names.
    EXPECT_EQ(SnapshotTree(retired + ".aside"), Snapshot());
    EXPECT_EQ(recovery.leftovers.freed, 0u);
    EXPECT_FALSE(recovery.leftovers.failures.empty());
  }
  std::printf(
      "retired folder race: %d tries, %d swaps once the folder was held, the root-only "
      "folder changed in %d\n",
      tries, hits, changedOutside);
}

}  // namespace
