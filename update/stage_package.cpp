#include "update/stage_package.h"

#include <string>
#include <utility>
#include <vector>

#include "package/package_resources.h"
#include "package/payload_extract.h"
#include "package/payload_format.h"
#include "package/resource_gzip.h"
#include "package/resource_payload.h"
#include "package/settings_record.h"
#include "package/settings_resource.h"
#include "package/table_proof.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "update/staging_folder.h"

namespace {

// The bytes of the decompressed payload: every file's content with the
// header of its entry. Phase 5 counts both as they are taken, so the total
// it is measured against holds both as well; with small files the headers
// are most of the payload.
uint64_t PayloadBytes(const FileTree& tree) {
  uint64_t bytes = 0;
  std::vector<const FileNode*> pending;
  if (tree.First() != nullptr)
    pending.push_back(tree.First());
  while (!pending.empty()) {
    const FileNode* node = pending.back();
    pending.pop_back();
    if (node->name != "." && node->name != ".." && node->isDirectory == 0)
      bytes += kPayloadEntryHeaderSize + node->size;
    if (node->nextSibling != nullptr)
      pending.push_back(node->nextSibling);
    if (node->firstChild != nullptr)
      pending.push_back(node->firstChild);
  }
  return bytes;
}

class Stager {
 public:
  Stager(const StagingLayout& staging, const StageReporter& reporter, FileTree* tree)
      : staging_(staging), reporter_(reporter), tree_(tree) {}

  StageResult Run() {
    if (!MakeStagingFolder())
      return std::move(result_);
    if (reporter_.staged)
      reporter_.staged();
    if (ProveSettings() && StageTable() && SealStagingFolder())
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
  // anything in its place now is not ours to touch. Its mark is made durable
  // once the table is read, before anything else goes in.
  bool MakeStagingFolder() {
    platform::OsError error;
    if (!stagingFolder_.Make(staging_, &error))
      return Fail(PackageRead::kFailed, std::move(error));
    return true;
  }

  bool SealStagingFolder() {
    platform::OsError error;
    if (!stagingFolder_.Seal(&error))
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

  bool Locate(int id, const char* typeName, platform::ResourceRef* ref) {
    platform::OsError error;
    const PackageRead read = LocatePackageResource(id, typeName, ref, &error);
    return read == PackageRead::kGood || Fail(read, std::move(error));
  }

  // Phases 1 to 3, which advance together: the table is decompressed from
  // where it lies in the executable straight into the tree, record by
  // record, so that neither its compressed nor its plain bytes are kept.
  bool StageTable() {
    Enter(UpdatePhase::kSpillTable);
    platform::ResourceRef ref;
    if (!Locate(kFileStructureResourceId, kFileStructureResourceType, &ref))
      return false;
    Enter(UpdatePhase::kGunzipTable);
    Enter(UpdatePhase::kReadTable);
    if (reporter_.progress)
      reporter_.progress(0);
    FileTableReader reader(tree_, reporter_.progress);
    bool readerStopped = false;
    platform::OsError error;
    const PackageRead read = DecodeResource(
        ref, ResourceName(kFileStructureResourceId, kFileStructureResourceType),
        [&](const unsigned char* data, size_t size) {
          readerStopped = !reader.Take(data, size);
          return !readerStopped;
        },
        &error);
    // A table that has shown enough to be refused need not be decompressed
    // to its end; the proof below says why it is refused.
    if (read != PackageRead::kGood && !readerStopped)
      return Fail(read, std::move(error));
    reader.Finish();
    // Every later step walks the tree and trusts its names and links.
    if (!ProveFileTree(*tree_, kDeepestFolder, &error))
      return Fail(PackageRead::kDamaged, std::move(error));
    // Before anything is staged, so that the staging folder holds nothing
    // that could not be removed again.
    if (!StagedPathsFit(staging_, *tree_, &error))
      return Fail(PackageRead::kFailed, std::move(error));
    if (reporter_.tableRead)
      reporter_.tableRead(*tree_);
    return true;
  }

  // Phases 4 to 6, which advance together: the payload is decompressed from
  // where it lies in the executable on a thread of its own while this one
  // writes each staged file as its bytes arrive. Phase 5 shows the bytes
  // staged against the table's total; phase 6, which begins once the last
  // entry and the end of the stream are proven, the nodes the extraction
  // walked.
  bool StagePayload() {
    Enter(UpdatePhase::kSpillPayload);
    platform::ResourceRef ref;
    if (!Locate(kPayloadResourceId, kPayloadResourceType, &ref))
      return false;
    ResourcePayload payload(ref, ResourceName(kPayloadResourceId, kPayloadResourceType),
                            PayloadBytes(*tree_), reporter_.progress);
    Enter(UpdatePhase::kGunzipPayload);
    uint32_t walked = 0;
    StepProgress steps(tree_->recordsRead,
                       [&walked](uint32_t thousandths) { walked = thousandths; });
    // The staged tree is reached again through the installation, without
    // following a link, and written through its open folder alone.
    platform::FolderHandle installation;
    platform::FolderHandle folder;
    platform::FolderHandle stagedTree;
    platform::OsError error;
    if (!OpenStagingFolder(staging_, &installation, &folder, &error))
      return Fail(PackageRead::kFailed, std::move(error));
    if (!folder.OpenFolder(platform::NameOf(staging_.tree), &stagedTree))
      return Fail(PackageRead::kFailed, platform::MakeOsError("open folder", staging_.tree));
    ExtractResult extracted = ExtractPayload(tree_->First(), std::move(stagedTree), payload, &steps,
                                             reporter_.stopRequested);
    if (!extracted.Succeeded()) {
      result_.messages = std::move(extracted.messages);
      result_.stopped = extracted.stopped;
      return Fail(extracted.read, std::move(extracted.failure));
    }
    Enter(UpdatePhase::kExtractPayload);
    if (reporter_.progress)
      reporter_.progress(walked);
    return true;
  }

  const StagingLayout& staging_;
  const StageReporter& reporter_;
  FileTree* tree_;
  StageResult result_;
  NewStagingFolder stagingFolder_;
};

}  // namespace

StageResult StagePackage(const StagingLayout& staging, const StageReporter& reporter,
                         FileTree* tree) {
  return Stager(staging, reporter, tree).Run();
}
