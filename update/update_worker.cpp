#include "update/update_worker.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "package/file_tree.h"
#include "package/gunzip.h"
#include "package/package_resources.h"
#include "package/payload_extract.h"
#include "package/resource_spill.h"
#include "package/settings_record.h"
#include "package/settings_resource.h"
#include "package/table_proof.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/shell.h"
#include "status/progress.h"
#include "status/update_status.h"
#include "update/delete_tree.h"
#include "update/install_staged_tree.h"
#include "update/removal_list.h"
#include "update/staging_folder.h"

namespace {

using platform::kPathSeparatorText;

// Temporary files in the staging folder, all removed at the end.
constexpr const char kCompressedTableName[] = "CompressedFileStructure.bin";
constexpr const char kTableName[] = "FileStructure.bin";
constexpr const char kCompressedPayloadName[] = "CompressedBinary.bin";
constexpr const char kPayloadName[] = "CombinedBinary.bin";

// Reading the payload through a large buffer keeps the many small reads of
// the extraction cheap.
constexpr size_t kPayloadBufferSize = 256 * 1024;

std::function<void()> stepObserver;

void Notify() {
  if (stepObserver)
    stepObserver();
}

// Either system's separator: a folder typed or found on one system may carry
// the other's.
bool IsAnySeparator(char c) {
  return c == '\\' || c == '/';
}

// Why an installation folder must not be worked in, or empty if it may: the
// worker creates, fills and deletes a folder below it, and removes items
// relative to it, so it must name a real folder and not a drive's root.
std::string InstallPathRefusal(const std::string& installPath) {
  if (installPath.empty())
    return "no installation folder was given";
  std::string trimmed = installPath;
  while (!trimmed.empty() && IsAnySeparator(trimmed.back()))
    trimmed.pop_back();
  const bool driveName = trimmed.size() == 2 && trimmed[1] == ':' &&
                         std::isalpha(static_cast<unsigned char>(trimmed[0]));
  if (trimmed.empty() || driveName)
    return "the installation folder is the root of a drive";
  return std::string();
}

// Starts the installation's driver installer script ("driver\installer.bat"
// on Windows, "driver/installer.sh" on Linux), if it has one, by its absolute
// path with the installation as the working folder, so that neither a path
// with spaces nor the updater's own folder decides what runs.
void LaunchInstaller(const std::string& installPath) {
  const std::string folder = platform::AbsolutePath(installPath);
  const std::string script = folder + kPathSeparatorText + "driver" + kPathSeparatorText +
                             "installer" + platform::kScriptExtension;
  if (platform::GetPathKind(script) != platform::PathKind::kFile)
    return;
  platform::OpenInShell(script, folder);
}

// The whole update of one installation, phase by phase. Anything that goes
// wrong before the package is staged whole stops the work before the
// installation is touched.
//
// It runs on the worker thread and is the worker's only way into the status
// block: it takes the installation folder and the settings copied there
// before it starts, and hands back states, phases, progress and the report.
// The routines it calls take parameters and report progress through
// callbacks.
class UpdateRun {
 public:
  explicit UpdateRun(UpdateStatus& status)
      : status_(status),
        installPath_(status.installPath),
        stagingFolder_(StagingFolderPath(installPath_)) {}

  void Run() {
    const std::string refusal = InstallPathRefusal(installPath_);
    if (!refusal.empty()) {
      report_.Add(platform::MakeTextError("update", installPath_, refusal));
      report_.summary = "Update failed: " + refusal;
      report_.outcome = UpdateOutcome::kWrongInstallation;
      Finish(false);
      return;
    }

    bool staged = MakeStagingFolder();
    PublishState(WizardState::kExtracting);
    if (staged)
      staged = StagePackage();
    if (staged) {
      // The package is known to be good only now, so nothing of the
      // installation is removed before this point.
      removalFailures_ = ApplyRemovalList(status_.removalList, installPath_, &report_.failures);
      SetPhase(UpdatePhase::kInstall);
      ResetProgress();
      PublishState(WizardState::kInstalling);
      StepProgress steps(status_.progressStep, StoreProgress());
      InstallResult installed =
          InstallStagedTree(tree_.First(), installPath_, status_.screenPathMode, &steps);
      filesNotInstalled_ = installed.failures.size();
      for (platform::OsError& failure : installed.failures)
        report_.Add(std::move(failure));
    }

    SetPhase(UpdatePhase::kCleanUp);
    ResetProgress();
    FreeFileTree(tree_);
    CleanUp();
    report_.summary = Summary(staged);
    Finish(staged);
  }

 private:
  // The stores that the dialog's timer watches. Each is followed by the
  // observer, so that tests see every value the timer could see.
  void SetPhase(UpdatePhase phase) {
    status_.SetPhase(phase);
    Notify();
  }

  void ResetProgress() {
    status_.phaseProgress.store(0, std::memory_order_relaxed);
    Notify();
  }

  void PublishState(WizardState state) {
    status_.PublishState(state);
    Notify();
  }

  // Where the routines' progress goes: straight into the block, one writing
  // thread and the timer reading it as a single word.
  ProgressCallback StoreProgress() {
    return [this](uint32_t thousandths) {
      status_.phaseProgress.store(thousandths, std::memory_order_relaxed);
    };
  }

  bool MakeStagingFolder() {
    if (platform::CreateFolder(stagingFolder_))
      return true;
    platform::OsError error = platform::MakeOsError("create folder", stagingFolder_);
    // A staging folder left by an interrupted update is emptied and made
    // again, so that it holds nothing but this package: whole staged folders
    // are moved into the installation, and a stray file in one would go with
    // them. Anything else in its place (a file, a link) is not ours to touch.
    if (platform::GetPathKind(stagingFolder_) == platform::PathKind::kFolder) {
      std::vector<platform::OsError> leftovers;
      if (DeleteDirectoryTree(stagingFolder_ + "*", &leftovers) &&
          platform::CreateFolder(stagingFolder_)) {
        return true;
      }
      error = leftovers.empty() ? platform::MakeOsError("create folder", stagingFolder_)
                                : leftovers.front();
    }
    report_.Add(std::move(error));
    return false;
  }

  // Phases 1 to 6: the package resources written out, decompressed and
  // unpacked into the staging folder. False at the first failure.
  bool StagePackage() {
    const std::string compressedTable = stagingFolder_ + kCompressedTableName;
    const std::string table = stagingFolder_ + kTableName;
    const std::string compressedPayload = stagingFolder_ + kCompressedPayloadName;
    const std::string payload = stagingFolder_ + kPayloadName;
    platform::OsError error;

    // The settings the wizard acted on come from the same record: a record
    // cut short would have read as path validation turned off.
    std::vector<unsigned char> settings = ReadSettingsResource();
    if (!ProveSettingsRecord(settings.data(), settings.size(), &error))
      return Fail(PackageRead::kDamaged, std::move(error));

    ResetProgress();
    SetPhase(UpdatePhase::kSpillTable);
    PackageRead read = SpillResource(kFileStructureResourceId, kFileStructureResourceType,
                                     compressedTable, &error);
    if (read != PackageRead::kGood)
      return Fail(read, std::move(error));

    // The table's own size is not known before it is read: the total is still
    // 0 here, and so is the progress it gives.
    SetPhase(UpdatePhase::kGunzipTable);
    ResetProgress();
    read = GunzipFile(compressedTable, table, &error, status_.totalBytes, StoreProgress());
    if (read != PackageRead::kGood)
      return Fail(read, std::move(error));

    SetPhase(UpdatePhase::kReadTable);
    platform::OsError readError;
    tree_ = ReadFileTree(table, StoreProgress(), &readError);
    if (!readError.operation.empty())
      return Fail(PackageRead::kFailed, std::move(readError));
    // Every later step walks the tree and trusts its names and links.
    if (!ProveFileTree(tree_, kDeepestFolder, &error))
      return Fail(PackageRead::kDamaged, std::move(error));
    status_.totalBytes = tree_.totalBytes;
    status_.recordCount = *tree_.recordCount;
    status_.progressStep = tree_.ProgressStep();

    SetPhase(UpdatePhase::kSpillPayload);
    ResetProgress();
    read = SpillResource(kPayloadResourceId, kPayloadResourceType, compressedPayload, &error);
    if (read != PackageRead::kGood)
      return Fail(read, std::move(error));

    SetPhase(UpdatePhase::kGunzipPayload);
    ResetProgress();
    read = GunzipFile(compressedPayload, payload, &error, status_.totalBytes, StoreProgress());
    if (read != PackageRead::kGood)
      return Fail(read, std::move(error));

    SetPhase(UpdatePhase::kExtractPayload);
    ResetProgress();
    platform::FileStream stream;
    if (!stream.Open(payload, "rb"))
      return Fail(PackageRead::kFailed, platform::MakeOsError("open", payload));
    stream.SetBufferSize(kPayloadBufferSize);
    StepProgress steps(status_.progressStep, StoreProgress());
    ExtractResult extracted = ExtractPayload(tree_.First(), stagingFolder_, stream, &steps);
    stream.Close();
    if (!extracted.Succeeded())
      return Fail(extracted.read, std::move(extracted.failure));
    return true;
  }

  bool Fail(PackageRead read, platform::OsError error) {
    damaged_ = damaged_ || read == PackageRead::kDamaged;
    report_.Add(std::move(error));
    return false;
  }

  // Removes the temporary files and the staging folder. Whatever else is
  // still in it (the partly staged files of a failed update, a staged file
  // that could not be deleted, leftovers of an interrupted run) goes as well:
  // the folder is the updater's own, and a damaged package must leave nothing
  // behind.
  void CleanUp() {
    for (const char* name :
         {kPayloadName, kCompressedPayloadName, kTableName, kCompressedTableName}) {
      const std::string path = stagingFolder_ + name;
      if (platform::GetPathKind(path) == platform::PathKind::kFile)
        platform::RemoveFile(path);
    }
    if (platform::GetPathKind(stagingFolder_) != platform::PathKind::kFolder)
      return;
    if (!platform::RemoveFolder(stagingFolder_))
      DeleteDirectoryTree(stagingFolder_ + "*");
  }

  std::string Summary(bool staged) const {
    if (report_.Succeeded())
      return std::string();
    if (damaged_)
      return "Update failed: the update package is damaged; nothing was changed";
    if (!staged)
      return "Update failed: the update package could not be unpacked; nothing was changed";
    std::string text = "Update failed: ";
    if (filesNotInstalled_ > 0) {
      text += std::to_string(filesNotInstalled_) + (filesNotInstalled_ == 1 ? " file" : " files") +
              " could not be installed";
    }
    if (removalFailures_ > 0) {
      if (filesNotInstalled_ > 0)
        text += ", ";
      text += std::to_string(removalFailures_) +
              (removalFailures_ == 1 ? " old item" : " old items") + " could not be removed";
    }
    return text;
  }

  // Publishes the report with the store of the final state; the script runs
  // only for an update that reached the installation.
  void Finish(bool staged) {
    if (damaged_)
      report_.outcome = UpdateOutcome::kPackageDamaged;
    if (!report_.Succeeded() && report_.outcome == UpdateOutcome::kUpdated)
      report_.outcome = UpdateOutcome::kFailed;
    status_.report = report_;
    PublishState(WizardState::kFinished);
    if (staged && status_.runInstaller == 1)
      LaunchInstaller(installPath_);
  }

  UpdateStatus& status_;
  const std::string installPath_;
  const std::string stagingFolder_;
  UpdateReport report_;
  FileTree tree_;
  size_t filesNotInstalled_ = 0;
  size_t removalFailures_ = 0;
  // The package itself was found damaged, rather than the system failing.
  bool damaged_ = false;
};

}  // namespace

unsigned long UpdateThreadProc(void* /*parameter*/) {
  UpdateRun run(Status());
  run.Run();
  return 0;
}

void SetUpdateStepObserver(std::function<void()> observer) {
  stepObserver = std::move(observer);
}
