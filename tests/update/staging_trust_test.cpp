// What an updater finds in the staging folder's place is acted on only if
// nobody with fewer rights could have put it there. Each case plants a
// staging folder as a user who may write the installation's top folder
// might, runs a whole update, and checks that the installation and what
// lies beside it are exactly as they were, with a message that names the
// folder and says what to do.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/report_text.h"
#include "package/staging_layout.h"
#include "platform/files.h"
#include "platform/path.h"
#include "status/update_status.h"
#include "tests/support/installation.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "update/journal.h"
#include "update/staging_folder.h"
#include "update/update_worker.h"

namespace {

namespace fs = std::filesystem;

using testing_support::MakeTree;
using testing_support::NativeSeparators;
using testing_support::TempDir;
using testing_support::WriteFile;

// Every entry below `root` with its kind, owner, mode and, for a regular
// file, its content; pipes are listed, never read.
std::map<std::string, std::string> Describe(const std::string& root) {
  std::map<std::string, std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::file_status status = it->symlink_status();
    std::string entry = std::to_string(static_cast<int>(status.type())) + " " +
                        std::to_string(static_cast<unsigned>(status.permissions()));
#ifndef _WIN32
    struct stat info;
    if (::lstat(it->path().c_str(), &info) == 0)
      entry += " uid " + std::to_string(info.st_uid);
#endif
    if (status.type() == fs::file_type::regular)
      entry += " " + testing_support::ReadFile(it->path().string());
    found[it->path().lexically_relative(root).generic_string()] = entry;
  }
  return found;
}

// A journal of `steps` (paths with "/" between names), not committed, as an
// update interrupted halfway would leave it.
void PlantJournal(const std::string& path, const std::vector<JournalStep>& steps) {
  std::vector<JournalStep> native;
  for (JournalStep step : steps) {
    step.from = NativeSeparators(step.from);
    step.to = NativeSeparators(step.to);
    native.push_back(step);
  }
  JournalWriter writer;
  platform::OsError error;
  ASSERT_TRUE(writer.Write(path, native, &error)) << error.Describe();
  writer.Close();
}

struct PlantedCase {
  const char* label;
  // Plants the staging folder in the installation at the given path.
  std::function<void(const std::string&)> plant;
  // Needs the rights to give files to another user.
  bool needsRoot;
  // What the summary says after "Update failed: ", with "<folder>" and
  // "<install>" standing for those paths.
  std::string summary;
};

std::string Replaced(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// The record that once made recovery move the database, which the user who
// planted it may not delete, into the staging folder and delete it there.
const std::vector<JournalStep> kTakesTheDatabase = {
    {JournalStep::Kind::kMove, "TempUpdate/gone", "data/Sorrelmead.mdb"}};

void PlantMarked(const std::string& install) {
  WriteFile(install + "/TempUpdate/StagingFolder.mark", kStagingMarkText);
}

#ifdef _WIN32
// Lets everyone write `path`, as loosened rights on a shared folder would.
void LetEveryoneWrite(const std::string& path) {
  PACL old = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &old, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPLICIT_ACCESS_A access = {};
  access.grfAccessPermissions = GENERIC_READ | GENERIC_WRITE;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  access.Trustee.ptstrName = const_cast<char*>("EVERYONE");
  PACL acl = nullptr;
  ASSERT_EQ(::SetEntriesInAclA(1, &access, old, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  const DWORD set =
      ::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
  ::LocalFree(acl);
  ::LocalFree(descriptor);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
}
#else
constexpr uid_t kOtherUser = 65534;

void GiveAway(const std::string& path) {
  ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
}

void Mode(const std::string& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}
#endif

std::vector<PlantedCase> PlantedCases() {
  const std::string moveAway =
      "; move '<folder>' out of the installation and run the update again; nothing was changed";
  std::vector<PlantedCase> cases = {
      {"an empty mark beside the user's notes",
       [](const std::string& install) {
         WriteFile(install + "/TempUpdate/StagingFolder.mark", "");
         WriteFile(install + "/TempUpdate/notes.txt", "the user's notes");
       },
       false,
       "a folder named TempUpdate that the updater did not make is in the installation; nothing "
       "was changed"},
      {"a mark cut short beside the user's notes",
       [](const std::string& install) {
         WriteFile(install + "/TempUpdate/StagingFolder.mark", std::string(kStagingMarkText, 20));
         WriteFile(install + "/TempUpdate/notes.txt", "the user's notes");
       },
       false,
       "a folder named TempUpdate that the updater did not make is in the installation; nothing "
       "was changed"},
      {"a mark with more after it beside the user's notes",
       [](const std::string& install) {
         WriteFile(install + "/TempUpdate/StagingFolder.mark",
                   std::string(kStagingMarkText) + "and more");
         WriteFile(install + "/TempUpdate/notes.txt", "the user's notes");
       },
       false,
       "a folder named TempUpdate that the updater did not make is in the installation; nothing "
       "was changed"},
      {"a journal whose records leave the installation",
       [](const std::string& install) {
         PlantMarked(install);
         PlantJournal(install + "/TempUpdate/Update.journal",
                      {{JournalStep::Kind::kMove, "TempUpdate/gone", "../outside/secret.txt"}});
       },
       false,
       "the journal '<folder>/Update.journal' records changes outside the installation, which no "
       "updater writes; check the installation, then move '<folder>' out of it and run the update "
       "again; nothing was changed"},
      {"a journal with an absolute record",
       [](const std::string& install) {
         PlantMarked(install);
         PlantJournal(install + "/TempUpdate/Update.journal",
                      {{JournalStep::Kind::kMakeFolder, "",
                        platform::Join(platform::Parent(install), "outside")}});
       },
       false,
       "the journal '<folder>/Update.journal' records changes outside the installation, which no "
       "updater writes; check the installation, then move '<folder>' out of it and run the update "
       "again; nothing was changed"},
  };
#ifndef _WIN32
  std::vector<PlantedCase> posix = {
      {"a staging folder and journal another user made",
       [](const std::string& install) {
         PlantMarked(install);
         PlantJournal(install + "/TempUpdate/Update.journal", kTakesTheDatabase);
         for (const char* name : {"", "/StagingFolder.mark", "/Update.journal"})
           GiveAway(install + "/TempUpdate" + name);
       },
       true,
       "'<folder>' belongs to another user, so it cannot be taken for this updater's; if an "
       "update that user ran was interrupted, let them run it again; otherwise move '<folder>' "
       "out of the installation and run the update again; nothing was changed"},
      {"another user's journal in the updater's own folder",
       [](const std::string& install) {
         PlantMarked(install);
         PlantJournal(install + "/TempUpdate/Update.journal", kTakesTheDatabase);
         GiveAway(install + "/TempUpdate/Update.journal");
       },
       true,
       "'<folder>/Update.journal' belongs to another user, so it cannot be taken for this "
       "updater's; if an update that user ran was interrupted, let them run it again; otherwise "
       "move '<folder>' out of the installation and run the update again; nothing was changed"},
      {"an empty folder of another user's",
       [](const std::string& install) {
         fs::create_directory(install + "/TempUpdate");
         GiveAway(install + "/TempUpdate");
       },
       true,
       "'<folder>' belongs to another user, so it cannot be taken for this updater's; if an "
       "update that user ran was interrupted, let them run it again; otherwise move '<folder>' "
       "out of the installation and run the update again; nothing was changed"},
      {"a staging folder everyone may write",
       [](const std::string& install) {
         PlantMarked(install);
         PlantJournal(install + "/TempUpdate/Update.journal", kTakesTheDatabase);
         Mode(install + "/TempUpdate", 0777);
       },
       false,
       "other users may change '<folder>', so it cannot be taken for this updater's" + moveAway},
      {"a journal its group may write",
       [](const std::string& install) {
         PlantMarked(install);
         PlantJournal(install + "/TempUpdate/Update.journal", kTakesTheDatabase);
         Mode(install + "/TempUpdate/Update.journal", 0664);
       },
       false,
       "other users may change '<folder>/Update.journal', so it cannot be taken for this "
       "updater's" +
           moveAway},
      {"a mark everyone may write",
       [](const std::string& install) {
         PlantMarked(install);
         Mode(install + "/TempUpdate/StagingFolder.mark", 0666);
       },
       false,
       "other users may change '<folder>/StagingFolder.mark', so it cannot be taken for this "
       "updater's" +
           moveAway},
      {"a pipe as the journal",
       [](const std::string& install) {
         PlantMarked(install);
         ASSERT_EQ(::mkfifo((install + "/TempUpdate/Update.journal").c_str(), 0600), 0);
       },
       false,
       "'<folder>/Update.journal' is not a regular file, so the folder is not an updater's" +
           moveAway},
      {"a pipe as the mark",
       [](const std::string& install) {
         fs::create_directory(install + "/TempUpdate");
         ASSERT_EQ(::mkfifo((install + "/TempUpdate/StagingFolder.mark").c_str(), 0600), 0);
       },
       false,
       "'<folder>/StagingFolder.mark' is not a regular file, so the folder is not an updater's" +
           moveAway},
      {"a link as the journal, to a journal outside",
       [](const std::string& install) {
         PlantMarked(install);
         PlantJournal(install + "/../outside/Update.journal", kTakesTheDatabase);
         fs::create_symlink("../../outside/Update.journal", install + "/TempUpdate/Update.journal");
       },
       false,
       "'<folder>/Update.journal' is not a regular file, so the folder is not an updater's" +
           moveAway},
  };
  cases.insert(cases.end(), posix.begin(), posix.end());
#else
  cases.push_back(
      {"a staging folder everyone may write",
       [](const std::string& install) {
         PlantMarked(install);
         PlantJournal(install + "/TempUpdate/Update.journal", kTakesTheDatabase);
         LetEveryoneWrite(install + "\\TempUpdate");
       },
       false,
       "other users may change '<folder>', so it cannot be taken for this updater's" + moveAway});
#endif
  return cases;
}

TEST(StagingTrust, PlantedStagingFoldersChangeNothingAndSayWhatToDo) {
  for (const PlantedCase& row : PlantedCases()) {
    SCOPED_TRACE(row.label);
#ifndef _WIN32
    if (row.needsRoot && ::geteuid() != 0) {
      std::printf("skipped \"%s\": only root can give files to another user\n", row.label);
      continue;
    }
#endif
    TempDir scratch;
    TempDir top;
    const std::string install = top / "Quillmar";
    const std::string outside = top / "outside";
    MakeTree(install, {{"keep.txt", "k"}, {"data/Sorrelmead.mdb", "db"}});
    MakeTree(outside, {{"secret.txt", "the system's own"}});
    row.plant(install);
    if (testing::Test::HasFatalFailure())
      return;
    const auto installBefore = Describe(install);
    const auto outsideBefore = Describe(outside);

    testing_support::PackageDescription description;
    description.files = {{"keep.txt", "new"}};
    testing_support::ScopedPackage package(
        scratch / "updater.exe",
        testing_support::CompressParts(testing_support::BuildPackageParts(description)));
    UpdateRequest request;
    request.installPath = install;
    request.removalList = NativeSeparators("/*");
    UpdateStatus status;
    std::atomic<bool> stop{false};
    const UpdateReport report = RunUpdate(request, status, UpdateEvents::None(), stop);

    EXPECT_EQ(report.outcome, UpdateOutcome::kInstallationBlocked);
    const std::string folder = platform::Join(install, kStagingFolderName);
    EXPECT_EQ(SummaryText(report),
              "Update failed: " +
                  Replaced(NativeSeparators(row.summary), NativeSeparators("<folder>"), folder));
    EXPECT_EQ(Describe(install), installBefore);
    EXPECT_EQ(Describe(outside), outsideBefore);
  }
}

// A path that fits in the installation but not once staged below the
// staging folder once failed halfway through staging and left a folder no
// later run could remove; it is refused before anything is staged.
TEST(StagingTrust, APathTooLongToBeStagedIsRefusedLeavingNothing) {
  TempDir scratch;
  TempDir top;
  const std::string install = top / "Quillmar";
  MakeTree(install, {{"keep.txt", "k"}});
  const auto before = Describe(install);
  // Levels of 100 characters up to a path that fits the installation with
  // room to spare, but not with "TempUpdate/files" added.
  const size_t room = platform::kLongestPath - install.size() - 1;
  std::string relative;
  while (relative.size() + 101 <= room - 8)
    relative += std::string(100, 'd') + "/";
  relative += std::string(room - 8 - relative.size(), 'f');
  ASSERT_LE(install.size() + 1 + relative.size(), platform::kLongestPath);

  testing_support::PackageDescription description;
  description.files = {{relative, "deep"}};
  testing_support::ScopedPackage package(
      scratch / "updater.exe",
      testing_support::CompressParts(testing_support::BuildPackageParts(description)));
  UpdateRequest request;
  request.installPath = install;
  UpdateStatus status;
  std::atomic<bool> stop{false};
  const UpdateReport report = RunUpdate(request, status, UpdateEvents::None(), stop);

  EXPECT_EQ(report.outcome, UpdateOutcome::kFailed);
  const std::string staged =
      platform::Join(install, NativeSeparators("TempUpdate/files/" + relative));
  EXPECT_EQ(SummaryText(report), "Update failed: the path '" + staged + "' is longer than the " +
                                     std::to_string(platform::kLongestPath) +
                                     " characters the system allows; nothing was changed");
  EXPECT_EQ(Describe(install), before);
}

#ifndef _WIN32
// The updater's own staging folder, mark and journal are trusted by the
// next updater even when made under a file mode mask that lets the group
// write, as many systems give their users.
TEST(StagingTrust, TheUpdatersOwnFolderIsTrustedWhateverTheFileModeMask) {
  TempDir install;
  const StagingLayout staging = StagingLayoutFor(install.path());
  const mode_t mask = ::umask(002);
  platform::OsError error;
  const bool made = MakeMarkedStagingFolder(staging, &error);
  JournalWriter writer;
  const bool written = made && writer.Write(staging.journal, kTakesTheDatabase, &error);
  writer.Close();
  ::umask(mask);
  ASSERT_TRUE(made && written) << error.Describe();
  const StagingFindings found = InspectStagingFolder(staging);
  EXPECT_EQ(found.state, StagingFindings::State::kJournal) << found.error.Describe();
}
#endif

// The folder is found and trusted wherever the installation is, whatever
// script its path is written in: on Windows it is looked at through the
// wide functions, so an interrupted update below such a path is settled
// rather than taken for nothing at all.
TEST(StagingTrust, TheUpdatersOwnFolderIsFoundBelowAPathInAnyScript) {
  TempDir top;
  const std::string install = platform::Join(top.path(), "Установка Quillmar ü 日本");
  ASSERT_TRUE(platform::CreateFolder(install));
  const StagingLayout staging = StagingLayoutFor(install);
  platform::OsError error;
  ASSERT_TRUE(MakeMarkedStagingFolder(staging, &error)) << error.Describe();
  PlantJournal(staging.journal, kTakesTheDatabase);
  const StagingFindings found = InspectStagingFolder(staging);
  EXPECT_EQ(found.state, StagingFindings::State::kJournal) << found.error.Describe();
}

// Between making the staging folder and sealing it (while the table is
// read), it holds the mark alone: what a power cut in that time leaves is
// known to the next updater as its own, with nothing to settle. Sealed, it
// holds the folder for the staged tree as well.
TEST(StagingTrust, AFolderNotYetSealedHoldsTheMarkAloneAndIsTheUpdatersOwn) {
  TempDir install;
  const StagingLayout staging = StagingLayoutFor(install.path());
  NewStagingFolder folder;
  platform::OsError error;
  ASSERT_TRUE(folder.Make(staging, &error)) << error.Describe();
  std::vector<std::string> names;
  for (const auto& [name, kind] : Describe(staging.folder))
    names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>{platform::NameOf(staging.mark)});
  EXPECT_EQ(InspectStagingFolder(staging).state, StagingFindings::State::kNothingToSettle);

  ASSERT_TRUE(folder.Seal(&error)) << error.Describe();
  EXPECT_TRUE(testing_support::FolderExists(staging.tree));
  EXPECT_EQ(InspectStagingFolder(staging).state, StagingFindings::State::kNothingToSettle);
}

// A folder of the updater's own user that another user renamed into the
// staging folder's place after it was looked at holds no mark: removing the
// staging folder leaves it and what it holds, journal included. An empty
// folder there holds nothing to keep and goes.
TEST(StagingTrust, AFolderWithoutTheMarkIsNotEmptiedAsTheStagingFolder) {
  TempDir install;
  MakeTree(install.path(), {{"keep.txt", "k"},
                            {"TempUpdate/Sorrelmead.mdb", "db"},
                            {"TempUpdate/Update.journal", "not the updater's"}});
  const StagingLayout staging = StagingLayoutFor(install.path());
  std::vector<platform::OsError> failures;
  EXPECT_FALSE(RemoveStagingFolder(staging, &failures));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].Describe().find("no mark"), std::string::npos) << failures[0].Describe();
  EXPECT_EQ(testing_support::ReadFile(install / "TempUpdate/Sorrelmead.mdb"), "db");
  EXPECT_EQ(testing_support::ReadFile(install / "TempUpdate/Update.journal"), "not the updater's");

  fs::remove_all(fs::u8path(install / "TempUpdate"));
  ASSERT_TRUE(platform::CreateFolder(install / "TempUpdate"));
  EXPECT_TRUE(RemoveStagingFolder(staging));
  EXPECT_FALSE(fs::exists(fs::u8path(install / "TempUpdate")));
}

}  // namespace
