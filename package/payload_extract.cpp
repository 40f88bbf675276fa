#include "package/payload_extract.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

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
    const std::string path = stagingFolder_ + NodeRelativePath(folder);
    // Each level's folder is the path up to the separator after its name.
    size_t end = stagingFolder_.size();
    for (const FileNode* level : NodeChain(folder)) {
      end += level->name.size() + 1;
      if (made_.count(level) != 0)
        continue;
      const std::string levelPath = path.substr(0, end);
      if (platform::CreateFolder(levelPath) ||
          platform::GetPathKind(levelPath) == platform::PathKind::kFolder) {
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

class Extractor {
 public:
  Extractor(const std::string& stagingFolder, platform::FileStream& payload)
      : folders_(stagingFolder), stagingFolder_(stagingFolder), payload_(payload) {}

  // Stages one file entry. Once the payload has ended, the remaining file
  // entries are only listed as not staged.
  void Stage(const FileNode* node, std::vector<platform::OsError>* failures) {
    if (ended_) {
      failures->push_back(platform::MakeTextError(
          "extract", stagingFolder_ + NodeRelativePath(node->parent) + node->name,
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
    Note(payload_.Failed() ? platform::MakeOsError("read payload", path, payload_.Error())
                           : platform::MakeTextError("read payload", path, detail));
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
      Note(platform::MakeTextError(
          "extract", path, "the payload entry belongs to record " + std::to_string(header.nodeId)));
    }
    if (header.magic != kPayloadEntryMagic) {
      platform::ShowMessageBox(kBadMagicMessage);
      Note(platform::MakeTextError("extract", path, "the payload entry has no valid header"));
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
        Note(platform::MakeOsError("write", path, out.Error()));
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
      Note(platform::MakeOsError("write", path, out.Error()));
  }

  StagingFolders folders_;
  std::string stagingFolder_;
  platform::FileStream& payload_;
  bool ended_ = false;
  std::optional<platform::OsError> problem_;
};

}  // namespace

ExtractResult ExtractPayload(FileNode* first, const std::string& stagingFolder,
                             platform::FileStream& payload, StepProgress* progress) {
  ExtractResult result;
  // The names decide where files are written, so the whole tree is checked
  // before anything is: a refused tree leaves no trace in the staging folder.
  if (const FileNode* unsafe = FindUnsafeName(first)) {
    result.refused = true;
    result.refusedName = unsafe->name;
    return result;
  }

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
    if (progress != nullptr)
      progress->Step();
    if (node->nextSibling != nullptr)
      pending.push_back(node->nextSibling);
    if (node->firstChild != nullptr)
      pending.push_back(node->firstChild);
  }
  return result;
}
