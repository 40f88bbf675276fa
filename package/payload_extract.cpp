#include "package/payload_extract.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "package/bare_name.h"
#include "package/payload_format.h"
#include "platform/files.h"
#include "platform/message_box.h"

namespace {

constexpr size_t kChunkSize = 1024;
// Large staged files get a large output buffer, so that the 1024-byte
// writes do not each cost a system call; small files keep the default one.
constexpr uint32_t kLargeFileSize = 64 * 1024;
constexpr size_t kLargeFileBufferSize = 256 * 1024;

const char kWrongEntryMessage[] = "Error in extracting Files";
const char kBadMagicMessage[] = "Error in extracting Files 2";

bool IsFileEntry(const FileNode* node) {
  return node->name != "." && node->name != ".." && node->isDirectory == 0;
}

class Extractor {
 public:
  Extractor(const std::string& treeFolder, platform::FileStream& payload)
      : treeFolder_(treeFolder), payload_(payload) {}

  // Stages one file entry; false once the extraction must end.
  bool Stage(const FileNode* node) {
    std::string folder;
    if (!MakeFolder(node->parent, &folder))
      return false;
    return StageEntry(node, folder + node->name);
  }

  // After the last entry: nothing may follow it.
  bool ProveEnd() {
    unsigned char extra;
    if (payload_.Read(&extra, 1) == 0 && !payload_.Failed())
      return true;
    if (payload_.Failed())
      return FailRead("");
    return Damaged("", "bytes after the last entry");
  }

  ExtractResult TakeResult() { return std::move(result_); }

 private:
  bool Damaged(const std::string& path, const std::string& detail) {
    result_.read = PackageRead::kDamaged;
    result_.failure = platform::MakeTextError("extract", path.empty() ? "payload" : path, detail);
    return false;
  }

  bool Failed(platform::OsError failure) {
    result_.read = PackageRead::kFailed;
    result_.failure = std::move(failure);
    return false;
  }

  // A read that delivered less than asked: the system's fault if the stream
  // says so, otherwise the payload ends there.
  bool FailRead(const std::string& path, const char* endedDetail = "") {
    if (payload_.Failed()) {
      return Failed(
          platform::MakeOsError("read payload", path.empty() ? "payload" : path, payload_.Error()));
    }
    return Damaged(path, endedDetail);
  }

  // Creates the staged folder of `folder` and every level above it, each once
  // per extraction however many files it holds: for many small files the
  // repeated attempts would cost more than the writing.
  bool MakeFolder(const FileNode* folder, std::string* path) {
    if (folder == lastFolder_) {
      *path = lastPath_;
      return true;
    }
    *path = treeFolder_ + NodeRelativePath(folder);
    size_t end = treeFolder_.size();
    for (const FileNode* level : NodeChain(folder)) {
      end += level->name.size() + 1;
      if (made_.count(level) != 0)
        continue;
      const std::string levelPath = path->substr(0, end);
      if (!platform::CreateFolder(levelPath)) {
        platform::OsError failure =
            platform::MakeOsError("create folder", levelPath.substr(0, levelPath.size() - 1));
        if (platform::GetPathKind(levelPath) != platform::PathKind::kFolder)
          return Failed(std::move(failure));
      }
      made_.insert(level);
    }
    lastFolder_ = folder;
    lastPath_ = *path;
    return true;
  }

  bool StageEntry(const FileNode* node, const std::string& path) {
    unsigned char bytes[kPayloadEntryHeaderSize];
    if (payload_.Read(bytes, sizeof bytes) != sizeof bytes)
      return FailRead(path, "the payload ends before this entry");
    PayloadEntryHeader header = DecodePayloadEntryHeader(bytes);

    // The two faults that the user is told of at once, in this order; the
    // entry is then not written, since the package cannot be trusted.
    if (static_cast<int64_t>(header.nodeId) != node->id)
      platform::ShowMessageBox(kWrongEntryMessage);
    if (header.magic != kPayloadEntryMagic)
      platform::ShowMessageBox(kBadMagicMessage);
    const std::string mismatch = PayloadEntryMismatch(header, node->id, node->size);
    if (!mismatch.empty())
      return Damaged(path, "the payload entry does not match its record: " + mismatch);

    platform::FileStream out;
    if (!out.Open(path, "wb"))
      return Failed(platform::MakeOsError("create", path));
    if (header.size > kLargeFileSize)
      out.SetBufferSize(kLargeFileBufferSize);

    uint64_t remaining = header.size;
    unsigned char buffer[kChunkSize];
    while (remaining > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, kChunkSize));
      size_t got = payload_.Read(buffer, want);
      if (got > 0 && !out.Write(buffer, got))
        return Failed(platform::MakeOsError("write", path, out.Error()));
      if (got < want)
        return FailRead(path, "the payload ends inside this entry");
      remaining -= got;
    }
    // The last buffered bytes are written on closing, so a full disk may
    // show itself only here.
    if (!out.Close())
      return Failed(platform::MakeOsError("write", path, out.Error()));
    return true;
  }

  const std::string treeFolder_;
  platform::FileStream& payload_;
  ExtractResult result_;
  std::unordered_set<const FileNode*> made_;
  const FileNode* lastFolder_ = nullptr;
  std::string lastPath_;
};

}  // namespace

ExtractResult ExtractPayload(FileNode* first, const std::string& treeFolder,
                             platform::FileStream& payload, StepProgress* progress) {
  // The names decide where files are written, so the whole tree is checked
  // before anything is: a refused tree leaves no trace in the staging folder.
  if (const FileNode* unsafe = FindUnsafeName(first)) {
    ExtractResult refused;
    refused.read = PackageRead::kDamaged;
    refused.failure = platform::MakeTextError(
        "extract", unsafe->name, "the package holds a name that is not a bare file or folder name");
    return refused;
  }

  Extractor extractor(treeFolder, payload);
  // Table order, which is the order of the payload entries: a node, then
  // the chain below it, then its next sibling. The walk keeps its own stack
  // so that the depth of a damaged table cannot exhaust the thread's.
  std::vector<FileNode*> pending;
  if (first != nullptr)
    pending.push_back(first);
  while (!pending.empty()) {
    FileNode* node = pending.back();
    pending.pop_back();
    if (IsFileEntry(node) && !extractor.Stage(node))
      return extractor.TakeResult();
    if (progress != nullptr)
      progress->Step();
    if (node->nextSibling != nullptr)
      pending.push_back(node->nextSibling);
    if (node->firstChild != nullptr)
      pending.push_back(node->firstChild);
  }
  extractor.ProveEnd();
  return extractor.TakeResult();
}
