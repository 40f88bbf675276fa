// The Linux updater end to end: a quillmar-updater stamped with a package,
// run as a program on an installation in a temporary folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "package/package_writer.h"
#include "package/staging_layout.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/folder_lock.h"
#include "status/update_outcome.h"
#include "tests/support/installation.h"
#include "tests/support/test_files.h"
#include "tests/support/test_settings.h"
#include "tools/pack/stamp.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using ProgramRun = testing_support::CommandResult;

// Runs `program` with `arguments` (each quoted for the shell), `input` on
// its standard input, and collects standard output and error together.
ProgramRun RunProgram(const std::string& program, const std::string& arguments,
                      const std::string& input, const TempDir& dir) {
  std::string inputPath = dir / "stdin.txt";
  WriteFile(inputPath, input);
  return testing_support::RunCommand("'" + program + "' " + arguments + " < '" + inputPath +
                                     "' 2>&1");
}

// The retired staging folders in `install`: what an updater hands to a
// process of its own to free after it has ended.
std::vector<std::string> RetiredFolders(const std::string& install) {
  std::vector<std::string> found;
  platform::FolderHandle folder;
  std::vector<platform::FolderEntry> entries;
  if (folder.Open(install) && folder.List(&entries)) {
    for (const platform::FolderEntry& entry : entries) {
      if (NamesRetiredStagingFolder(entry.name))
        found.push_back(install + "/" + entry.name);
    }
  }
  return found;
}

// The tree at `root` once the staging folders that updaters retired there
// are freed (within a minute): what the installation holds for good.
std::map<std::string, std::string> SnapshotTree(const std::string& root) {
  for (int i = 0; i < 1200 && !RetiredFolders(root).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return testing_support::SnapshotTree(root);
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

// A Quillmar 5.1 installation of version code `version`, with the files
// that the update replaces, keeps and removes.
void MakeInstallation(const std::string& root, uint16_t version) {
  testing_support::MakeInstallation(root, version);
  testing_support::MakeTree(root, {{"quillmar4.exe", "program 5.1"},
                                   {"channels/shop.chn", "channel 5.1"},
                                   {"Screens/[12] Orders/order.scr", "order 5.1"},
                                   {"Docs/manual.txt", "manual 5.0"},
                                   {"Docs/old/faq.txt", "faq"},
                                   {"old.dll", "retired"},
                                   {"readme.txt", "readme 5.1"}});
}

// What MakeInstallation's folder holds after the update of UpdateFolder().
std::map<std::string, std::string> UpdatedInstallation(const std::string& root) {
  std::string header = ReadFile(root + "/system/system.configuration");
  return {
      {"Screens/", ""},
      {"Screens/[12] Orders/", ""},
      {"Screens/[12] Orders/order.scr", "order 5.2"},
      {"Screens/[15] Report/", ""},
      {"Screens/[15] Report/monthly.scr", "monthly 5.2"},
      {"Screens/start.scr", "start 5.2"},
      {"channels/", ""},
      {"channels/shop.chn", "channel 5.2"},
      {"data/", ""},
      {"data/Sorrelmead.mdb", "db"},
      {"quillmar4.exe", "program 5.2"},
      {"readme.txt", "readme 5.1"},
      {"system/", ""},
      {"system/system.configuration", header},
  };
}

class TerminalUpdaterTest : public ::testing::Test {
 protected:
  // The update: a "root" folder whose files land in the installation folder
  // itself, Screens folders with bracket tags, and a changed channel.
  void WriteUpdateFolder(const std::string& folder) {
    WriteFile(folder + "/root/quillmar4.exe", "program 5.2");
    WriteFile(folder + "/Screens/start.scr", "start 5.2");
    WriteFile(folder + "/Screens/[12] Order entry/order.scr", "order 5.2");
    WriteFile(folder + "/Screens/[15] Report/monthly.scr", "monthly 5.2");
    WriteFile(folder + "/channels/shop.chn", "channel 5.2");
  }

  static UpdateSettings Settings() {
    UpdateSettings settings = testing_support::TestSettings();
    settings.requiredVersion = 12;
    settings.scanDrives = 0;
    settings.title = "Quillmar 5.2 update";
    settings.author = "Quillmar Support";
    settings.screenPathMode = 1;
    settings.removalList = "/Docs/*:/old.dll";
    return settings;
  }

  // The installation the update is for (version 12) and, beside it, one of
  // the version before (11), which no update may touch.
  std::pair<std::string, std::string> MakeInstallationAndOlderOne() {
    std::pair<std::string, std::string> folders{dir / "Quillmar", dir / "Quillmar 4"};
    MakeInstallation(folders.first, 12);
    MakeInstallation(folders.second, 11);
    return folders;
  }

  // A quillmar-updater that carries the update of WriteUpdateFolder.
  std::string StampedUpdater(const UpdateSettings& settings) {
    std::string folder = dir / "update";
    WriteUpdateFolder(folder);
    PackageOutputPaths outputs{dir / "settings.bin", dir / "table.gz", dir / "payload.gz"};
    PackageTotals totals;
    platform::OsError error;
    EXPECT_TRUE(WritePackage(folder, settings, outputs, &totals, &error)) << error.Describe();
    std::string updater = dir / "quillmar-updater";
    std::string stampError;
    EXPECT_TRUE(pack::StampUpdater(QUILL_UPDATER_PATH, updater,
                                   pack::PackageStampResources(outputs), &stampError))
        << stampError;
    return updater;
  }

  TempDir dir;
};

TEST_F(TerminalUpdaterTest, PathOptionUpdatesTheInstallationUnattended) {
  UpdateSettings settings = Settings();
  settings.runInstaller = 1;
  std::string updater = StampedUpdater(settings);
  std::string install = dir / "Quillmar";
  MakeInstallation(install, 12);
  WriteFile(install + "/driver/installer.sh",
            "#!/bin/sh\necho ran > \"$(dirname \"$0\")/installer.log\"\n");

  ProgramRun run = RunProgram(updater, "--path " + Quoted(install), "", dir);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Quillmar 5.2 update\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("By: Quillmar Support\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Update proces ready!\n"), std::string::npos) << run.output;
  // Nothing was asked.
  EXPECT_EQ(run.output.find("Folder of the"), std::string::npos) << run.output;

  // The script is started as a process of its own after the update.
  std::string log = install + "/driver/installer.log";
  for (int i = 0; i < 100 && !FileExists(log); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(ReadFile(log), "ran\n");
  std::map<std::string, std::string> expected = UpdatedInstallation(install);
  expected["driver/"] = "";
  expected["driver/installer.sh"] = ReadFile(install + "/driver/installer.sh");
  expected["driver/installer.log"] = "ran\n";
  EXPECT_EQ(SnapshotTree(install), expected);
}

// The old versions are freed by a process of the updater's own: the
// updater ends without waiting for thousands of deletions, and they are gone
// soon after.
TEST_F(TerminalUpdaterTest, EndsBeforeTheOldVersionsAreFreedAndTheyGoSoonAfter) {
  constexpr int kFiles = 3000;
  std::string install = dir / "Quillmar";
  MakeInstallation(install, 12);
  std::map<std::string, std::string> expected = UpdatedInstallation(install);
  expected["many/"] = "";
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "many/f" + std::to_string(i) + ".txt";
    WriteFile(install + "/" + name, "old");
    WriteFile(dir / ("update/root/" + name), "new");
    expected[name] = "new";
  }
  std::string updater = StampedUpdater(Settings());

  ProgramRun run = RunProgram(updater, "--path " + Quoted(install), "", dir);
  ASSERT_EQ(run.status, 0) << run.output;
  // At the updater's end its staging folder, with the 3,000 old versions,
  // has been retired and is held by the process that frees it.
  const std::vector<std::string> retired = RetiredFolders(install);
  ASSERT_EQ(retired.size(), 1u);
  platform::FolderHandle folder;
  if (folder.Open(retired.front())) {
    EXPECT_FALSE(folder.Claim()) << "nobody is freeing " << retired.front();
  }
  folder.Close();
  EXPECT_FALSE(FileExists(install + "/TempUpdate"));
  // It is gone soon after, and nothing else with it.
  EXPECT_EQ(SnapshotTree(install), expected);
}

TEST_F(TerminalUpdaterTest, PromptsForTheFolderUntilItIsAnInstallation) {
  std::string updater = StampedUpdater(Settings());
  const auto [install, older] = MakeInstallationAndOlderOne();
  std::map<std::string, std::string> olderBefore = SnapshotTree(older);

  // A missing folder, an installation of another version, an empty line,
  // then the right one, with a trailing separator.
  std::string input = dir / "missing" + "\n" + older + "\n\n" + install + "/\n";
  ProgramRun run = RunProgram(updater, "", input, dir);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Select the Update Path\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("There is no folder " + dir / "missing"), std::string::npos)
      << run.output;
  EXPECT_NE(
      run.output.find(
          older +
          " is a Quillmar installation of version code 11; this update is for version code 12."),
      std::string::npos)
      << run.output;
  EXPECT_EQ(SnapshotTree(install), UpdatedInstallation(install));
  EXPECT_EQ(SnapshotTree(older), olderBefore);
}

TEST_F(TerminalUpdaterTest, RunsThatEndWithoutAnUpdateSayWhyAndChangeNothing) {
  std::string updater = StampedUpdater(Settings());
  const auto [install, older] = MakeInstallationAndOlderOne();
  std::map<std::string, std::string> before = SnapshotTree(install);
  std::map<std::string, std::string> olderBefore = SnapshotTree(older);

  struct Case {
    const char* name;
    std::string program;
    std::string arguments;
    std::string input;
    UpdateOutcome outcome;
    std::string says;
  };
  const Case cases[] = {
      {"folder of another version", updater, "--path " + Quoted(older), "",
       UpdateOutcome::kWrongInstallation,
       older +
           " is a Quillmar installation of version code 11; this update is for version code 12."},
      {"no such folder", updater, "--path " + Quoted(dir / "missing"), "",
       UpdateOutcome::kWrongInstallation, "There is no folder"},
      {"--yes where the package asks for the folder", updater, "--yes", "",
       UpdateOutcome::kNoInstallationFound, "--path"},
      {"input ends at the prompt", updater, "", "", UpdateOutcome::kNoInstallationFound,
       "No answer; nothing was updated."},
      {"unknown argument", updater, "--fast", "", UpdateOutcome::kBadCommandLine,
       "unknown argument '--fast'"},
      {"updater without a package", QUILL_UPDATER_PATH, "--path " + Quoted(install), "",
       UpdateOutcome::kPackageDamaged, "carries no update package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = RunProgram(c.program, c.arguments, c.input, dir);
    EXPECT_EQ(run.status, ExitCode(c.outcome)) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  EXPECT_EQ(SnapshotTree(install), before);
  EXPECT_EQ(SnapshotTree(older), olderBefore);
}

TEST_F(TerminalUpdaterTest, FailedUpdateExitsNonZeroAndListsWhatFailed) {
  std::string updater = StampedUpdater(Settings());
  std::string install = dir / "Quillmar";
  MakeInstallation(install, 12);
  std::string locked = install + "/channels/shop.chn";
  ASSERT_TRUE(platform::SetReadOnly(locked, true));

  ProgramRun run = RunProgram(updater, "--path " + Quoted(install), "", dir);
  platform::SetReadOnly(locked, false);
  // A read-only file once stayed while the rest was installed; now it is
  // found before anything changes, and the update is refused as blocked.
  EXPECT_EQ(run.status, ExitCode(UpdateOutcome::kInstallationBlocked)) << run.output;
  EXPECT_EQ(run.output.find("Update proces ready!"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("The update did not succeed:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(locked), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(locked), "channel 5.1");
}

// The lines of a log without their times.
std::vector<std::string> LogTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::string text = ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // "YYYY-MM-DD HH:MM:SS.mmm  " comes first.
    texts.push_back(line.size() > 25 ? line.substr(25) : line);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return texts;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.rfind(start, 0) == 0)
      return true;
  }
  return false;
}

TEST_F(TerminalUpdaterTest, SilentRunPrintsOnlyWhereItsLogIsAndHowItEnded) {
  std::string updater = StampedUpdater(Settings());
  std::string install = dir / "Quillmar";
  MakeInstallation(install, 12);
  std::string temp = dir / "tmp";
  ASSERT_TRUE(platform::CreateFolder(temp));

  ProgramRun run =
      testing_support::RunCommand("TMPDIR=" + Quoted(temp + "/") + " " + Quoted(updater) +
                                  " --silent --path " + Quoted(install) + " </dev/null 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(SnapshotTree(install), UpdatedInstallation(install));
  // Two lines: where the log is, and the outcome.
  const std::string prefix = temp + "/quillmar-updater-";
  ASSERT_EQ(run.output.rfind("Log: " + prefix, 0), 0u) << run.output;
  std::string log = run.output.substr(5, run.output.find('\n') - 5);
  EXPECT_EQ(run.output,
            "Log: " + log + "\nQuillmar 5.2 update: updated (exit code 0). Log: " + log + "\n");

  std::vector<std::string> lines = LogTexts(log);
  for (const std::string& start :
       {std::string("Quillmar updater "),
        std::string("Package: \"Quillmar 5.2 update\" by Quillmar Support, identifier "),
        "Installation: " + install, std::string("Phase 1: find the file table"),
        std::string("Phase 7: install the staged files"), std::string("Phase 8 took "),
        "Removed " + install + "/old.dll", "Removed " + install + "/Docs",
        "Replaced " + install + "/channels/shop.chn (11 bytes)",
        "Added " + install + "/Screens/[15] Report/monthly.scr (11 bytes)",
        std::string("Outcome: exit code 0, updated")}) {
    EXPECT_TRUE(HasLineStarting(lines, start)) << start << "\n" << ReadFile(log);
  }
}

TEST_F(TerminalUpdaterTest, DryRunPrintsThePlanAndChangesNothing) {
  std::string updater = StampedUpdater(Settings());
  const auto [install, older] = MakeInstallationAndOlderOne();
  std::map<std::string, std::string> before = SnapshotTree(install);

  ProgramRun run = RunProgram(updater, "--dry-run --path " + Quoted(install), "", dir);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(SnapshotTree(install), before);
  for (const std::string& line :
       {std::string("Dry run: the update would add 2 files, replace 3 and remove 2 items; "
                    "nothing was changed\n"),
        "Would remove " + install + "/Docs (a folder, with everything in it)\n",
        "Would remove " + install + "/old.dll (7 bytes)\n",
        "Would replace " + install + "/channels/shop.chn (11 bytes)\n",
        "Would add " + install + "/Screens/[15] Report/monthly.scr (11 bytes)\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
  // A dry run that would not start says so with its exit code.
  run = RunProgram(updater, "--dry-run --path " + Quoted(older), "", dir);
  EXPECT_EQ(run.status, ExitCode(UpdateOutcome::kWrongInstallation)) << run.output;
}

TEST_F(TerminalUpdaterTest, LogTellsWhyARunEndedWithoutAnUpdate) {
  std::string updater = StampedUpdater(Settings());
  std::string older = dir / "Quillmar 4";
  MakeInstallation(older, 11);
  std::string log = dir / "logs/update.log";
  ASSERT_TRUE(platform::CreateFolder(dir / "logs"));
  WriteFile(log, "2024-01-01 00:00:00.000  an earlier run\n");

  ProgramRun run =
      RunProgram(updater, "--log " + Quoted(log) + " --path " + Quoted(older), "", dir);
  EXPECT_EQ(run.status, ExitCode(UpdateOutcome::kWrongInstallation)) << run.output;
  std::vector<std::string> lines = LogTexts(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "an earlier run") << "a given log is appended to";
  EXPECT_TRUE(HasLineStarting(
      lines,
      older +
          " is a Quillmar installation of version code 11; this update is for version code 12."))
      << ReadFile(log);
  EXPECT_TRUE(HasLineStarting(lines, "Outcome: exit code 5, wrong installation")) << ReadFile(log);
}

TEST_F(TerminalUpdaterTest, ALogThatCannotBeWrittenIsReportedOnceAndTheUpdateGoesOn) {
  std::string updater = StampedUpdater(Settings());
  std::string install = dir / "Quillmar";
  MakeInstallation(install, 12);

  ProgramRun run = RunProgram(updater, "--log /dev/full --path " + Quoted(install), "", dir);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(SnapshotTree(install), UpdatedInstallation(install));
  const std::string report = "The log /dev/full could not be written";
  size_t first = run.output.find(report);
  EXPECT_NE(first, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(report, first + 1), std::string::npos) << run.output;
}

TEST(ReadmeTest, ListsEveryExitCodeAsTheUpdatersUseIt) {
  const std::string readme = ReadFile(std::string(QUILL_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  for (const OutcomeRow& row : kOutcomeTable) {
    std::string line = "| " + std::to_string(ExitCode(row.outcome)) + " | " + row.meaning + " |\n";
    EXPECT_NE(readme.find(line), std::string::npos) << line;
  }
}

TEST_F(TerminalUpdaterTest, HelpDescribesTheOptions) {
  ProgramRun run = RunProgram(QUILL_UPDATER_PATH, "--help", "", dir);
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"--path DIR", "--yes", "--help", "--silent", "--dry-run", "--log FILE", "Exit codes"}) {
    EXPECT_NE(run.output.find(option), std::string::npos) << option;
  }
}

// The sample of examples/, packed by quillmar-pack into the updater and
// applied to the installation that make-sample-installation.sh creates.
TEST_F(TerminalUpdaterTest, SampleUpdateAppliesToTheSampleInstallation) {
  const std::string examples = std::string(QUILL_SOURCE_DIR) + "/examples";
  const std::string update = examples + "/quillmar-5.2";
  std::string updater = dir / "quillmar-updater";
  std::string install = dir / "installation";
  ProgramRun pack = RunProgram(QUILL_PACK_PATH,
                               "build " + Quoted(update) + " --settings " +
                                   Quoted(examples + "/quillmar-5.2.toml") + " --stub " +
                                   Quoted(QUILL_UPDATER_PATH) + " -o " + Quoted(updater),
                               "", dir);
  ASSERT_EQ(pack.status, 0) << pack.output;
  ProgramRun make = RunProgram(examples + "/make-sample-installation.sh", Quoted(install), "", dir);
  ASSERT_EQ(make.status, 0) << make.output;
  std::map<std::string, std::string> before = SnapshotTree(install);

  ProgramRun run = RunProgram(updater, "--path " + Quoted(install), "", dir);
  ASSERT_EQ(run.status, 0) << run.output;

  std::string log = install + "/driver/installer.log";
  for (int i = 0; i < 100 && !FileExists(log); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::map<std::string, std::string> after = SnapshotTree(install);
  std::map<std::string, std::string> expected = before;
  // The removal list takes the old documents and the retired library.
  for (const char* removed :
       {"Docs/", "Docs/manual-5.0.txt", "Docs/old/", "Docs/old/faq.txt", "old.dll"}) {
    EXPECT_EQ(expected.erase(removed), 1u) << removed;
  }
  // Files of "root" land in the installation folder itself; the Screens
  // folder tagged [12] goes into the installation's "[12] Orders"; the one
  // tagged [15] has no match and is created under its own name.
  const std::pair<const char*, const char*> placed[] = {
      {"root/quillmar4.exe", "quillmar4.exe"},
      {"root/release-notes.txt", "release-notes.txt"},
      {"Screens/start.scr", "Screens/start.scr"},
      {"Screens/[12] Order entry/order.scr", "Screens/[12] Orders/order.scr"},
      {"Screens/[12] Order entry/order-lines.scr", "Screens/[12] Orders/order-lines.scr"},
      {"Screens/[15] Monthly report/monthly.scr", "Screens/[15] Monthly report/monthly.scr"},
      {"data/templates/invoice.qtp", "data/templates/invoice.qtp"},
      {"channels/web-shop.chn", "channels/web-shop.chn"},
      {"driver/installer.sh", "driver/installer.sh"},
  };
  for (const auto& [source, target] : placed)
    expected[target] = ReadFile(update + "/" + source);
  expected["Screens/[15] Monthly report/"] = "";
  expected["data/templates/"] = "";
  // The replaced script keeps the mode bits of the script it replaces.
  struct stat script;
  ASSERT_EQ(stat((install + "/driver/installer.sh").c_str(), &script), 0);
  EXPECT_EQ(script.st_mode & 07777, 0755u);
  ASSERT_EQ(after.count("driver/installer.log"), 1u) << "the installer script did not run";
  EXPECT_EQ(after["driver/installer.log"].rfind("Quillmar 5.2 drivers installed", 0), 0u);
  expected["driver/installer.log"] = after["driver/installer.log"];
  EXPECT_EQ(after, expected);
}

// The file system's root, however the path writes it, is refused before
// anything is done in it, with the package's removal list asking for
// everything and path validation off. It is tried only inside a throwaway
// root: a mount namespace of its own whose root is a scratch folder holding
// the updater and what it needs to run. A folder mounted elsewhere in that
// root is a place an installation may be, and is updated.
TEST_F(TerminalUpdaterTest, TheFileSystemRootIsRefusedHoweverItIsWritten) {
  UpdateSettings settings = Settings();
  settings.validatePath = 0;
  settings.removalList = "/*";
  std::string updater = StampedUpdater(settings);
  const std::string root = dir / "throwaway-root";
  testing_support::MakeTree(root, {{"proc/", ""},
                                   {"tmp/", ""},
                                   {"inst/", ""},
                                   {"etc/sentinel.txt", "the system's own"},
                                   {"home/user/notes.txt", "the user's own"}});
  // The updater and the libraries it is linked with, at their own paths.
  testing_support::CommandResult copied = testing_support::RunCommand(
      "cp " + Quoted(updater) + " " + Quoted(root + "/quillmar-updater") + " && for lib in $(ldd " +
      Quoted(updater) + " | grep -o '/[^ ]*'); do mkdir -p " + Quoted(root) +
      "\"$(dirname \"$lib\")\" && cp -L \"$lib\" " + Quoted(root) + "\"$lib\" || exit 1; done");
  ASSERT_EQ(copied.status, 0) << copied.output;
  std::string reason;
  ASSERT_TRUE(testing_support::MakeLink("/", root + "/to-root", true, &reason)) << reason;
  const std::string mounted = dir / "mounted";
  testing_support::MakeTree(mounted, {{"keep.txt", "keep"}});
  WriteFile(dir / "run.sh",
            "mount --rbind /proc \"$1/proc\" || exit 97\n"
            "mount --bind \"$2\" \"$1/inst\" || exit 97\n"
            "exec chroot \"$1\" /quillmar-updater --path \"$3\"\n");
  auto runInRoot = [&](const std::string& path) {
    return RunProgram("unshare",
                      "--mount --map-root-user sh " + Quoted(dir / "run.sh") + " " + Quoted(root) +
                          " " + Quoted(mounted) + " " + Quoted(path),
                      "", dir);
  };
  ProgramRun probe = runInRoot("/inst");
  if (probe.status == 97 || probe.output.find("unshare:") != std::string::npos)
    GTEST_SKIP() << "no throwaway root can be made here: " << probe.output;
  // The mounted folder took the update (and the removal of everything else).
  ASSERT_EQ(probe.status, 0) << probe.output;
  EXPECT_FALSE(FileExists(mounted + "/keep.txt"));
  EXPECT_EQ(ReadFile(mounted + "/quillmar4.exe"), "program 5.2");

  const std::map<std::string, std::string> before = SnapshotTree(root);
  for (const char* path : {"/", "/.", "//", "/tmp/..", "/inst/..", "/to-root", "/to-root/tmp/.."}) {
    SCOPED_TRACE(path);
    ProgramRun run = runInRoot(path);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Update failed: the installation folder is the root of a file "
                              "system; nothing was changed"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(SnapshotTree(root), before);
  }
}

// A second updater on an installation that another holds (here this test,
// which takes the same lock) changes nothing, says why and names the holder.
TEST_F(TerminalUpdaterTest, ASecondUpdaterOnTheSameInstallationChangesNothing) {
  std::string updater = StampedUpdater(Settings());
  std::string install = dir / "Quillmar";
  MakeInstallation(install, 12);
  platform::FolderLock held;
  ASSERT_EQ(held.Take(install), platform::FolderLock::Result::kTaken);
  const std::map<std::string, std::string> before = SnapshotTree(install);

  ProgramRun run = RunProgram(updater, "--path " + Quoted(install + "/."), "", dir);
  EXPECT_EQ(run.status, ExitCode(UpdateOutcome::kAnotherUpdateRunning)) << run.output;
  EXPECT_NE(run.output.find("another update is running on this installation (process " +
                            std::to_string(::getpid()) + ", "),
            std::string::npos)
      << run.output;
  EXPECT_EQ(SnapshotTree(install), before);
}

// A user who may only read the installation once kept root's update away by
// taking flock on the folder; the lock is now one only writers can take.
TEST_F(TerminalUpdaterTest, AReaderHoldingTheFolderDoesNotStopTheUpdate) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can run the reader as another user here";
  std::string updater = StampedUpdater(Settings());
  std::string install = dir / "Quillmar";
  MakeInstallation(install, 12);
  const std::string ready = dir / "ready";
  testing_support::MakeTree(dir.path(), {{"ready/", ""}});
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(ready.c_str(), 0777), 0);
  // The reader holds flock on the folder, and says so, for as long as the
  // update runs.
  WriteFile(
      dir / "race.sh",
      "setpriv --reuid=65534 --regid=65534 --clear-groups flock -n -o \"$1\" "
      "sh -c 'echo $$ > \"$0/held\"; exec sleep 60' \"$2\" >/dev/null 2>&1 &\n"
      "reader=$!\n"
      "tries=0\n"
      "while [ ! -s \"$2/held\" ] && [ $tries -lt 200 ]; do sleep 0.05; tries=$((tries+1)); "
      "done\n"
      "[ -s \"$2/held\" ] || { kill $reader; echo 'the reader could not take flock'; exit 97; }\n"
      "\"$3\" --path \"$1\"\n"
      "status=$?\n"
      "kill \"$(cat \"$2/held\")\" $reader\n"
      "exit $status\n");
  ProgramRun run = RunProgram(
      "sh",
      Quoted(dir / "race.sh") + " " + Quoted(install) + " " + Quoted(ready) + " " + Quoted(updater),
      "", dir);
  ASSERT_NE(run.status, 97) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile(install + "/quillmar4.exe"), "program 5.2");
}

// A volume that is full, one that takes no writes, and an installation
// folder the system does not let anyone change (chattr +i) each block the
// update: exit 7 with the cause in the summary, and the installation exactly
// as it was, with nothing left behind. Each runs in a small tmpfs mounted
// in a mount namespace of its own, which goes with the run.
TEST_F(TerminalUpdaterTest, AFullReadOnlyOrUnchangeableVolumeBlocksTheUpdate) {
  std::string updater = StampedUpdater(Settings());
  std::string install = dir / "Quillmar";
  MakeInstallation(install, 12);
  const std::string volume = dir / "volume";
  testing_support::MakeTree(dir.path(), {{"volume/", ""}});
  // $1 the mount point, $2 the installation to copy there, $3 the updater,
  // $4 what to do to the volume. The tree is listed, with sizes, modes and
  // content sums, before and after the update.
  WriteFile(dir / "blocked.sh",
            "mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 97\n"
            "cp -a \"$2\" \"$1/inst\" || exit 97\n"
            "list() { (cd \"$1\" && find . -printf '%p %y %s %m\\n' | sort && "
            "find . -type f -exec md5sum {} + | sort); }\n"
            "case \"$4\" in\n"
            "  full) dd if=/dev/zero of=\"$1/filler\" bs=4k 2>/dev/null;;\n"
            "  read-only) mount -o remount,ro \"$1\" || exit 97;;\n"
            "  unchangeable) chattr +i \"$1/inst\" || exit 98;;\n"
            "esac\n"
            "list \"$1\" > \"$5/before\"\n"
            "\"$3\" --path \"$1/inst\"\n"
            "status=$?\n"
            // The staging folder the update retired is freed by a process
            // of the updater's own, which may still be at it.
            "tries=0\n"
            "while ls -d \"$1\"/inst/TempUpdate.retired-* >/dev/null 2>&1 && [ $tries -lt 1200 ]; "
            "do sleep 0.05; tries=$((tries+1)); done\n"
            "list \"$1\" > \"$5/after\"\n"
            "[ \"$4\" = unchangeable ] && chattr -i \"$1/inst\"\n"
            "exit $status\n");
  struct BlockedCase {
    const char* what;
    const char* cause;
  };
  const BlockedCase cases[] = {
      {"full", "Update failed: the volume is full; nothing was changed"},
      {"read-only",
       "Update failed: the installation is on a read-only file system; nothing was changed"},
      {"unchangeable", "Update failed: the system does not let the updater change '"},
  };
  for (const BlockedCase& row : cases) {
    SCOPED_TRACE(row.what);
    ProgramRun run = RunProgram("unshare",
                                "--mount sh " + Quoted(dir / "blocked.sh") + " " + Quoted(volume) +
                                    " " + Quoted(install) + " " + Quoted(updater) + " " + row.what +
                                    " " + Quoted(dir.path()),
                                "", dir);
    if (run.status == 97 || run.output.find("unshare:") != std::string::npos)
      GTEST_SKIP() << "no tmpfs can be mounted here: " << run.output;
    if (run.status == 98) {
      std::printf("skipped \"%s\": chattr +i does not work here: %s\n", row.what,
                  run.output.c_str());
      continue;
    }
    EXPECT_EQ(run.status, ExitCode(UpdateOutcome::kInstallationBlocked)) << run.output;
    EXPECT_NE(run.output.find(row.cause), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(dir / "after"), ReadFile(dir / "before"));
    EXPECT_FALSE(ReadFile(dir / "before").empty());
  }
}

}  // namespace
