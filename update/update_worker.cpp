#include "update/update_worker.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "package/file_tree.h"
#include "package/gunzip.h"
#include "package/package_resources.h"
#include "package/payload_extract.h"
#include "package/resource_spill.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/shell.h"
#include "status/update_status.h"
#include "update/delete_tree.h"
#include "update/install_staged_tree.h"
#include "update/removal_list.h"

namespace {

using platform::kPathSeparatorText;

// Wizard states the worker hands over.
constexpr int32_t kStateUpdating = 8;
constexpr int32_t kStateInstalling = 10;
constexpr int32_t kStateFinished = 11;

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

void SetPhase(uint32_t phase) {
  Status().phase.store(phase, std::memory_order_relaxed);
  Notify();
}

void ResetProgress() {
  Status().phaseProgress.store(0, std::memory_order_relaxed);
  Notify();
}

void PublishState(int32_t state) {
  Status().PublishState(state);
  Notify();
}

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

// Why an installation folder must not be worked in, or empty if it may: the
// worker creates, fills and deletes a folder below it, and removes items
// relative to it, so it must name a real folder and not a drive's root.
std::string InstallPathRefusal(const std::string& installPath) {
  if (installPath.empty())
    return "no installation folder was given";
  std::string trimmed = installPath;
  while (!trimmed.empty() && IsPathSeparator(trimmed.back()))
    trimmed.pop_back();
  const bool driveName = trimmed.size() == 2 && trimmed[1] == ':' &&
                         std::isalpha(static_cast<unsigned char>(trimmed[0]));
  if (trimmed.empty() || driveName)
    return "the installation folder is the root of a drive";
  return std::string();
}

#ifdef _WIN32
constexpr const char kInstallerScript[] = "driver\\installer.bat";
bool IsAbsolute(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') ||
         (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}
#else
constexpr const char kInstallerScript[] = "driver/installer.sh";
bool IsAbsolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}
#endif

// Starts the installation's driver installer script, if it has one, by its
// absolute path with the installation as the working folder, so that neither
// a path with spaces nor the updater's own folder decides what runs.
void LaunchInstaller(const std::string& installPath) {
  std::string folder = installPath;
  if (!IsAbsolute(folder))
    folder = std::filesystem::absolute(folder).string();
  const std::string script = folder + kPathSeparatorText + kInstallerScript;
  if (platform::GetPathKind(script) != platform::PathKind::kFile)
    return;
  platform::OpenInShell(script, folder);
}

// The whole update of one installation, phase by phase. Anything that goes
// wrong before the package is staged whole stops the work before the
// installation is touched.
class UpdateRun {
 public:
  explicit UpdateRun(std::string installPath)
      : installPath_(std::move(installPath)),
        stagingFolder_(installPath_ + kPathSeparatorText + kStagingFolderName +
                       kPathSeparatorText) {}

  ~UpdateRun() { FreeTree(); }

  void Run() {
    const std::string refusal = InstallPathRefusal(installPath_);
    if (!refusal.empty()) {
      platform::OsError error;
      error.operation = "update";
      error.path = installPath_;
      error.detail = refusal;
      report_.Add(std::move(error));
      report_.summary = "Update failed: " + refusal;
      Finish(false);
      return;
    }

    bool staged = MakeStagingFolder();
    PublishState(kStateUpdating);
    if (staged)
      staged = StagePackage();
    if (staged) {
      // The package is known to be good only now, so nothing of the
      // installation is removed before this point.
      removalFailures_ = ApplyRemovalList(Status().removalList, installPath_, &report_.failures);
      SetPhase(7);
      ResetProgress();
      PublishState(kStateInstalling);
      InstallResult installed =
          InstallStagedTree(root_ != nullptr ? root_->firstChild : nullptr, installPath_);
      filesNotInstalled_ = installed.failures.size();
      for (platform::OsError& failure : installed.failures)
        report_.Add(std::move(failure));
    }

    SetPhase(8);
    ResetProgress();
    FreeTree();
    CleanUp();
    report_.summary = Summary(staged);
    Finish(staged);
  }

 private:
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

    ResetProgress();
    SetPhase(1);
    if (!SpillResource(kFileStructureResourceId, kFileStructureResourceType, compressedTable,
                       &error)) {
      return Fail(std::move(error));
    }

    SetPhase(2);
    ResetProgress();
    if (!GunzipFile(compressedTable, table, &error))
      return Fail(std::move(error));

    SetPhase(3);
    root_ = ReadFileTree(table);

    SetPhase(4);
    ResetProgress();
    if (!SpillResource(kPayloadResourceId, kPayloadResourceType, compressedPayload, &error)) {
      return Fail(std::move(error));
    }

    SetPhase(5);
    ResetProgress();
    if (!GunzipFile(compressedPayload, payload, &error))
      return Fail(std::move(error));

    SetPhase(6);
    ResetProgress();
    platform::FileStream stream;
    if (!stream.Open(payload, "rb"))
      return Fail(platform::MakeOsError("open", payload));
    stream.SetBufferSize(kPayloadBufferSize);
    ExtractResult extracted = ExtractPayload(root_->firstChild, stagingFolder_, stream);
    stream.Close();
    if (extracted.refused) {
      platform::OsError refusal;
      refusal.operation = "extract";
      refusal.path = extracted.refusedName;
      refusal.detail = "the package holds a name that is not a bare file or folder name";
      report_.Add(std::move(refusal));
    }
    for (platform::OsError& failure : extracted.failures)
      report_.Add(std::move(failure));
    return extracted.Succeeded();
  }

  bool Fail(platform::OsError error) {
    report_.Add(std::move(error));
    return false;
  }

  void FreeTree() {
    if (root_ == nullptr)
      return;
    FreeFileTree(root_->firstChild);
    delete root_;
    root_ = nullptr;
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
    Status().report = report_;
    PublishState(kStateFinished);
    if (staged && Status().runInstaller == 1)
      LaunchInstaller(installPath_);
  }

  const std::string installPath_;
  const std::string stagingFolder_;
  UpdateReport report_;
  FileNode* root_ = nullptr;
  size_t filesNotInstalled_ = 0;
  size_t removalFailures_ = 0;
};

}  // namespace

unsigned long UpdateThreadProc(void* /*parameter*/) {
  UpdateRun run(Status().installPath);
  run.Run();
  return 0;
}

void SetUpdateStepObserver(std::function<void()> observer) {
  stepObserver = std::move(observer);
}
