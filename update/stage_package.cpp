#include "update/stage_package.h"

#include <string>
#include <utility>
#include <vector>

#include "package/gunzip.h"
#include "package/package_resources.h"
#include "package/payload_extract.h"
#include "package/resource_spill.h"
#include "package/settings_record.h"
#include "package/settings_resource.h"
#include "package/table_proof.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "update/staging_folder.h"

namespace {

// Reading the payload through a large buffer keeps the many small reads of
// the extraction cheap.
constexpr size_t kPayloadBufferSize = 256 * 1024;

class Stager {
 public:
  Stager(const StagingLayout& staging, const StageReporter& reporter, FileTree* tree)
      : staging_(staging), reporter_(reporter), tree_(tree) {}

  StageResult Run() {
    if (!MakeStagingFolder())
      return std::move(result_);
    if (reporter_.staged)
      reporter_.staged();
    if (ProveSettings() && StageTable())
      StagePayload();
    return std::move(result_);
  }

 private:
  bool Fail(PackageRead read, platform::OsError failure) {
    result_.read = read;
    result_.failure = std::move(failure);
    return false;
  }

  void Enter(UpdatePhase phase) {
    if (reporter_.enterPhase)
      reporter_.enterPhase(phase);
  }

  // The staging folder is made new and marked as the updater's: whatever
  // an earlier update left was cleared when the installation was opened, and
  // anything in its place now is not ours to touch.
  bool MakeStagingFolder() {
    platform::OsError error;
    if (!MakeMarkedStagingFolder(staging_, &error))
      return Fail(PackageRead::kFailed, std::move(error));
    return true;
  }

  // The settings the wizard acted on come from the same record: a record cut
  // short would have read as path validation turned off.
  bool ProveSettings() {
    std::vector<unsigned char> settings = ReadSettingsResource();
    platform::OsError fault;
    if (!ProveSettingsRecord(settings.data(), settings.size(), &fault))
      return Fail(PackageRead::kDamaged, std::move(fault));
    return true;
  }

  // Runs one reading step, which fills the error it is given on failure.
  template <typename Step>
  bool Take(const Step& step) {
    platform::OsError error;
    const PackageRead read = step(&error);
    return read == PackageRead::kGood || Fail(read, std::move(error));
  }

  // Phases 1 to 3.
  bool StageTable() {
    Enter(UpdatePhase::kSpillTable);
    if (!Take([&](platform::OsError* error) {
          return SpillResource(kFileStructureResourceId, kFileStructureResourceType,
                               staging_.compressedTable, error);
        })) {
      return false;
    }
    // The table's own size is not known before it is read, so its
    // decompression shows no progress.
    Enter(UpdatePhase::kGunzipTable);
    if (!Take([&](platform::OsError* error) {
          return GunzipFile(staging_.compressedTable, staging_.table, error, 0, reporter_.progress);
        })) {
      return false;
    }
    Enter(UpdatePhase::kReadTable);
    platform::OsError error;
    platform::OsError readError;
    *tree_ = ReadFileTree(staging_.table, reporter_.progress, &readError);
    if (!readError.operation.empty())
      return Fail(PackageRead::kFailed, std::move(readError));
    // Every later step walks the tree and trusts its names and links.
    if (!ProveFileTree(*tree_, kDeepestFolder, &error))
      return Fail(PackageRead::kDamaged, std::move(error));
    if (reporter_.tableRead)
      reporter_.tableRead(*tree_);
    return true;
  }

  // Phases 4 to 6.
  bool StagePayload() {
    Enter(UpdatePhase::kSpillPayload);
    if (!Take([&](platform::OsError* error) {
          return SpillResource(kPayloadResourceId, kPayloadResourceType, staging_.compressedPayload,
                               error);
        })) {
      return false;
    }
    Enter(UpdatePhase::kGunzipPayload);
    if (!Take([&](platform::OsError* error) {
          return GunzipFile(staging_.compressedPayload, staging_.payload, error, tree_->totalBytes,
                            reporter_.progress);
        })) {
      return false;
    }
    Enter(UpdatePhase::kExtractPayload);
    platform::FileStream stream;
    if (!stream.Open(staging_.payload, "rb"))
      return Fail(PackageRead::kFailed, platform::MakeOsError("open", staging_.payload));
    stream.SetBufferSize(kPayloadBufferSize);
    StepProgress steps(tree_->ProgressStep(), reporter_.progress);
    ExtractResult extracted = ExtractPayload(tree_->First(), staging_.tree, stream, &steps);
    stream.Close();
    return extracted.Succeeded() || Fail(extracted.read, std::move(extracted.failure));
  }

  const StagingLayout& staging_;
  const StageReporter& reporter_;
  FileTree* tree_;
  StageResult result_;
};

}  // namespace

StageResult StagePackage(const StagingLayout& staging, const StageReporter& reporter,
                         FileTree* tree) {
  return Stager(staging, reporter, tree).Run();
}
