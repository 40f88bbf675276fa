#include "package/payload_extract.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "package/bare_name.h"
#include "package/payload_format.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "status/update_status.h"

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

// The folders from the one below the root down to `node`, top first.
std::vector<const FileNode*> PathFromRoot(const FileNode* node) {
  std::vector<const FileNode*> chain;
  for (; node != nullptr && node->parent != nullptr; node = node->parent)
    chain.push_back(node);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::string StagingFolderPath(const FileNode* node, const std::string& stagingFolder) {
  std::string path = stagingFolder;
  for (const FileNode* folder : PathFromRoot(node)) {
    path += folder->name;
    path += platform::kPathSeparator;
  }
  return path;
}

// Creates each staging folder once per extraction, however many files it
// holds: for many small files the repeated attempts would cost more than
// the writing. A folder whose creation failed is tried again for its next
// file.
class StagingFolders {
 public:
  explicit StagingFolders(const std::string& stagingFolder) : stagingFolder_(stagingFolder) {}

  std::string Make(const FileNode* folder) {
    if (folder == lastFolder_)
      return lastPath_;
    std::string path = stagingFolder_;
    for (const FileNode* level : PathFromRoot(folder)) {
      path += level->name;
      path += platform::kPathSeparator;
      if (made_.count(level) != 0)
        continue;
      if (platform::CreateFolder(path) ||
          platform::GetPathKind(path) == platform::PathKind::kFolder) {
        made_.insert(level);
      }
    }
    lastFolder_ = folder;
    lastPath_ = path;
    return path;
  }

 private:
  std::string stagingFolder_;
  std::unordered_set<const FileNode*> made_;
  const FileNode* lastFolder_ = nullptr;
  std::string lastPath_;
};

platform::OsError Problem(const std::string& operation, const std::string& path, int code,
                          const std::string& detail = std::string()) {
  platform::OsError failure;
  failure.operation = operation;
  failure.path = path;
  failure.code = code;
  failure.detail = detail;
  return failure;
}

class Extractor {
 public:
  Extractor(const std::string& stagingFolder, platform::FileStream& payload)
      : folders_(stagingFolder), stagingFolder_(stagingFolder), payload_(payload) {}

  // Stages one file entry. Once the payload has ended, the remaining file
  // entries are only listed as not staged.
  void Stage(const FileNode* node, std::vector<platform::OsError>* failures) {
    if (ended_) {
      failures->push_back(Problem("extract",
                                  StagingFolderPath(node->parent, stagingFolder_) + node->name, 0,
                                  "the payload ended before this entry"));
      return;
    }
    problem_.reset();
    std::string path = folders_.Make(node->parent) + node->name;
    StageEntry(node, path);
    if (problem_)
      failures->push_back(std::move(*problem_));
  }

 private:
  void Note(platform::OsError failure) {
    if (!problem_)
      problem_ = std::move(failure);
  }

  void NoteEnded(const std::string& path, const char* detail) {
    ended_ = true;
    Note(Problem("read payload", path, payload_.Error(),
                 payload_.Failed() ? std::string() : std::string(detail)));
  }

  void StageEntry(const FileNode* node, const std::string& path) {
    unsigned char bytes[kPayloadEntryHeaderSize];
    if (payload_.Read(bytes, sizeof bytes) != sizeof bytes) {
      NoteEnded(path, "the payload ended before this entry");
      return;
    }
    PayloadEntryHeader header = DecodePayloadEntryHeader(bytes);

    // Both checks only warn: the entry is still written to the file at this
    // position, with the size its own header gives. The caller learns that
    // the staged content cannot be trusted.
    if (static_cast<int64_t>(header.nodeId) != node->id) {
      platform::ShowMessageBox(kWrongEntryMessage);
      Note(Problem("extract", path, 0,
                   "the payload entry belongs to record " + std::to_string(header.nodeId)));
    }
    if (header.magic != kPayloadEntryMagic) {
      platform::ShowMessageBox(kBadMagicMessage);
      Note(Problem("extract", path, 0, "the payload entry has no valid header"));
    }

    platform::FileStream out;
    if (!out.Open(path, "wb")) {
      Note(platform::MakeOsError("create", path));
      // The content is passed over unread so that the next header is found
      // where it belongs.
      if (!payload_.Skip(header.size))
        NoteEnded(path, "the payload cannot be skipped");
      return;
    }
    if (header.size > kLargeFileSize)
      out.SetBufferSize(kLargeFileBufferSize);

    uint64_t remaining = header.size;
    unsigned char buffer[kChunkSize];
    while (remaining > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, kChunkSize));
      size_t got = payload_.Read(buffer, want);
      remaining -= got;
      if (got > 0 && !out.Write(buffer, got)) {
        Note(Problem("write", path, out.Error()));
        if (got == want) {
          // Nothing more of this file can be kept; the rest of its content
          // is stepped over so that the next entry is read in step.
          if (!payload_.Skip(remaining))
            NoteEnded(path, "the payload cannot be skipped");
          break;
        }
      }
      if (got < want) {
        NoteEnded(path, "the payload ended inside this entry");
        break;
      }
    }
    // The last buffered bytes are written on closing, so a full disk may
    // show itself only here.
    if (!out.Close())
      Note(Problem("write", path, out.Error()));
  }

  StagingFolders folders_;
  std::string stagingFolder_;
  platform::FileStream& payload_;
  bool ended_ = false;
  std::optional<platform::OsError> problem_;
};

}  // namespace

ExtractResult ExtractPayload(FileNode* first, const std::string& stagingFolder,
                             platform::FileStream& payload) {
  ExtractResult result;
  // The names decide where files are written, so the whole tree is checked
  // before anything is: a refused tree leaves no trace in the staging folder.
  if (const FileNode* unsafe = FindUnsafeName(first)) {
    result.refused = true;
    result.refusedName = unsafe->name;
    return result;
  }

  UpdateStatus& status = Status();
  Extractor extractor(stagingFolder, payload);
  // Table order, which is the order of the payload entries: a node, then
  // the chain below it, then its next sibling. The walk keeps its own stack
  // so that the depth of a damaged table cannot exhaust the thread's.
  std::vector<FileNode*> pending;
  if (first != nullptr)
    pending.push_back(first);
  while (!pending.empty()) {
    FileNode* node = pending.back();
    pending.pop_back();
    if (IsFileEntry(node))
      extractor.Stage(node, &result.failures);
    status.AddProgress(status.progressStep);
    if (node->nextSibling != nullptr)
      pending.push_back(node->nextSibling);
    if (node->firstChild != nullptr)
      pending.push_back(node->firstChild);
  }
  return result;
}

std::string CreateStagingDirectory(const FileNode* node, const std::string& stagingFolder) {
  // Every folder on the way is made again, from the top down; one that
  // exists already stays as it is.
  std::string path = stagingFolder;
  for (const FileNode* folder : PathFromRoot(node)) {
    path += folder->name;
    path += platform::kPathSeparator;
    platform::CreateFolder(path);
  }
  return path;
}
