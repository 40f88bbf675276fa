#include "package/payload_extract.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "package/bare_name.h"
#include "package/payload_format.h"
#include "platform/flush_pool.h"
#include "platform/folder_handle.h"
#include "platform/path.h"

namespace {

// How much of a payload file is read at a time.
constexpr size_t kFileReadSize = 256 * 1024;

bool IsFileEntry(const FileNode* node) {
  return node->name != "." && node->name != ".." && node->isDirectory == 0;
}

class Extractor {
 public:
  Extractor(platform::FolderHandle tree, PayloadSource& payload, const ExtractStop& stop)
      : treeFolder_(tree.Path()), payload_(payload), stop_(stop), tree_(std::move(tree)) {}

  // True, with the result saying so, once a stop has been asked for.
  bool Stopped() {
    if (!stop_ || !stop_())
      return false;
    result_.stopped = true;
    Fail(PackageRead::kFailed,
         platform::MakeTextError("extract", treeFolder_, "stopped at the user's request"));
    return true;
  }

  // Stages one file entry; false once the extraction must end.
  bool Stage(const FileNode* node) { return EnterFolder(node->parent) && StageEntry(node); }

  // After the last entry: nothing may follow it, and the source must have
  // come to its proper end.
  bool ProveEnd() {
    if (payload_.Next(1).size != 0)
      return Damaged("", "bytes after the last entry");
    platform::OsError error;
    const PackageRead read = payload_.End(&error);
    if (read != PackageRead::kGood)
      return Fail(read, std::move(error));
    return FlushStaged(&error) || Failed(std::move(error));
  }

  ExtractResult TakeResult() { return std::move(result_); }

 private:
  // Once every file is written: where files are made durable one by one,
  // so are the folders that hold them, the staged tree's own last; then
  // every file and folder is flushed.
  bool FlushStaged(platform::OsError* failure) {
    current_ = nullptr;
    LeaveLevels(0);
    if (platform::kFlushFilesOneByOne) {
      closer_.HandFolder(tree_.Path());
      tree_.Close();
    }
    return closer_.Finish(failure);
  }

  bool Fail(PackageRead read, platform::OsError failure) {
    result_.read = read;
    result_.failure = std::move(failure);
    return false;
  }

  bool Damaged(const std::string& path, const std::string& detail) {
    return Fail(PackageRead::kDamaged,
                platform::MakeTextError("extract", path.empty() ? "payload" : path, detail));
  }

  bool Failed(platform::OsError failure) { return Fail(PackageRead::kFailed, std::move(failure)); }

  // The system's failure of the last call, on the staged path of `node`.
  bool FailedOn(const char* operation, const FileNode* node) {
    const int code = platform::LastOsError();
    return Failed(platform::MakeOsError(operation, StagedPath(node), code));
  }

  std::string StagedPath(const FileNode* node) const {
    return platform::Join(treeFolder_, NodeRelativePath(node));
  }

  // The payload ran out inside or before the entry of `node`: the source's
  // own failure if it could not go on, otherwise a payload cut short.
  bool RanOut(const FileNode* node, const char* detail) {
    platform::OsError error;
    const PackageRead read = payload_.End(&error);
    if (read != PackageRead::kGood)
      return Fail(read, std::move(error));
    return Damaged(StagedPath(node), detail);
  }

  // Fills `size` bytes at `out`; false if the payload ends first.
  bool TakeExactly(unsigned char* out, size_t size) {
    while (size > 0) {
      PayloadSource::Piece piece = payload_.Next(size);
      if (piece.size == 0)
        return false;
      std::copy(piece.data, piece.data + piece.size, out);
      out += piece.size;
      size -= piece.size;
    }
    return true;
  }

  // Makes the staged folder of `folder` and every level above it, each once
  // per extraction however many files it holds, and holds it open for the
  // files that follow. Each level is made, and opened, through the level
  // above it, which stays open while anything below it is staged: the
  // payload comes in tree order, so only the chain down to the current
  // folder is held, and no path is looked up from the top again. For many
  // small files, looking paths up again and again would cost more than the
  // writing.
  bool EnterFolder(const FileNode* folder) {
    if (folder == currentNode_ && current_ != nullptr)
      return true;
    const std::vector<const FileNode*> chain = NodeChain(folder);
    size_t kept = 0;
    while (kept < levels_.size() && kept < chain.size() && levels_[kept].node == chain[kept])
      ++kept;
    current_ = nullptr;
    LeaveLevels(kept);
    for (size_t i = kept; i < chain.size(); ++i) {
      const FileNode* level = chain[i];
      const platform::FolderHandle& parent = i == 0 ? tree_ : levels_[i - 1].folder;
      HeldLevel held;
      held.node = level;
      const bool makes = made_.insert(level).second;
      if (makes && parent.MakeFolder(level->name, &held.folder)) {
        levels_.push_back(std::move(held));
        continue;
      }
      // A folder that is there already serves as well; anything else in its
      // place, a link included, does not.
      platform::OsError failure;
      if (makes)
        failure = platform::MakeOsError("create folder", StagedPath(level));
      if (!parent.OpenFolder(level->name, &held.folder)) {
        return Failed(makes ? std::move(failure)
                            : platform::MakeOsError("open folder", StagedPath(level)));
      }
      levels_.push_back(std::move(held));
    }
    currentNode_ = folder;
    current_ = levels_.empty() ? &tree_ : &levels_.back().folder;
    return true;
  }

  // Lets go of the held levels below the first `kept`, deepest first. Where
  // folders are flushed one by one, each goes to the flush with its handle,
  // its entries all made.
  void LeaveLevels(size_t kept) {
    while (levels_.size() > kept) {
      closer_.HandFolder(std::move(levels_.back().folder));
      levels_.pop_back();
    }
  }

  bool StageEntry(const FileNode* node) {
    unsigned char bytes[kPayloadEntryHeaderSize];
    if (!TakeExactly(bytes, sizeof bytes))
      return RanOut(node, "the payload ends before this entry");
    PayloadEntryHeader header = DecodePayloadEntryHeader(bytes);

    // The two faults that the user is told of, in this order; the entry is
    // then not written, since the package cannot be trusted.
    if (static_cast<int64_t>(header.nodeId) != node->id)
      result_.messages.push_back(PackageMessage::kWrongEntry);
    if (header.magic != kPayloadEntryMagic)
      result_.messages.push_back(PackageMessage::kBadMagic);
    const std::string mismatch = PayloadEntryMismatch(header, node->id, node->size);
    if (!mismatch.empty())
      return Damaged(StagedPath(node), "the payload entry does not match its record: " + mismatch);

    platform::OutputFile out;
    if (!current_->CreateNewFile(node->name, &out))
      return FailedOn("create", node);
    // The content goes from the payload's pieces straight to the file.
    uint64_t remaining = header.size;
    while (remaining > 0) {
      if (Stopped())
        return false;
      PayloadSource::Piece piece = payload_.Next(
          static_cast<size_t>(std::min<uint64_t>(remaining, std::numeric_limits<size_t>::max())));
      if (piece.size == 0)
        return RanOut(node, "the payload ends inside this entry");
      if (!out.Write(piece.data, piece.size))
        return FailedOn("write", node);
      remaining -= piece.size;
    }
    // Where the system makes a whole update durable at once, the file is
    // only closed, here, and its staged path is built only if the close
    // fails: for tens of thousands of small files, building every path
    // took about a fifth of what closing the files took.
    if (!platform::kFlushFilesOneByOne)
      return out.Close() || FailedOn("write", node);
    // Kept to be flushed, with all the others, once the last is staged.
    if (closer_.Hand(std::move(out), StagedPath(node)))
      return true;
    platform::OsError failure;
    closer_.Finish(&failure);
    return Failed(std::move(failure));
  }

  const std::string treeFolder_;
  PayloadSource& payload_;
  const ExtractStop& stop_;
  ExtractResult result_;
  platform::FolderHandle tree_;
  std::unordered_set<const FileNode*> made_;
  // The folders held open from the top level down to the one whose files
  // are being staged, and that one's handle (the tree's own for the top
  // level).
  struct HeldLevel {
    const FileNode* node = nullptr;
    platform::FolderHandle folder;
  };
  std::vector<HeldLevel> levels_;
  const FileNode* currentNode_ = nullptr;
  const platform::FolderHandle* current_ = nullptr;
  platform::FlushPool closer_;
};

}  // namespace

FilePayloadSource::FilePayloadSource(platform::FileStream& file)
    : file_(file), buffer_(kFileReadSize, '\0') {}

PayloadSource::Piece FilePayloadSource::Next(size_t most) {
  if (at_ == filled_) {
    at_ = 0;
    filled_ = file_.Read(buffer_.data(), buffer_.size());
  }
  Piece piece;
  piece.data = reinterpret_cast<const unsigned char*>(buffer_.data()) + at_;
  piece.size = std::min(most, filled_ - at_);
  at_ += piece.size;
  return piece;
}

PackageRead FilePayloadSource::End(platform::OsError* error) {
  if (!file_.Failed())
    return PackageRead::kGood;
  platform::StoreError(error, platform::MakeOsError("read payload", "payload", file_.Error()));
  return PackageRead::kFailed;
}

ExtractResult ExtractPayload(FileNode* first, platform::FolderHandle treeFolder,
                             PayloadSource& payload, StepProgress* progress,
                             const ExtractStop& stop) {
  // The names decide where files are written, so the whole tree is checked
  // before anything is: a refused tree leaves no trace in the staging folder.
  if (const FileNode* unsafe = FindUnsafeName(first)) {
    ExtractResult refused;
    refused.read = PackageRead::kDamaged;
    refused.failure = platform::MakeTextError(
        "extract", unsafe->name, "the package holds a name that is not a bare file or folder name");
    return refused;
  }

  Extractor extractor(std::move(treeFolder), payload, stop);
  // Table order, which is the order of the payload entries: a node, then
  // the chain below it, then its next sibling. The walk keeps its own stack
  // so that the depth of a damaged table cannot exhaust the thread's.
  std::vector<FileNode*> pending;
  if (first != nullptr)
    pending.push_back(first);
  while (!pending.empty()) {
    FileNode* node = pending.back();
    pending.pop_back();
    if (extractor.Stopped() || (IsFileEntry(node) && !extractor.Stage(node)))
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

ExtractResult ExtractPayload(FileNode* first, const std::string& treeFolder, PayloadSource& payload,
                             StepProgress* progress, const ExtractStop& stop) {
  const std::string folder = platform::NormalFolder(treeFolder);
  platform::FolderHandle tree;
  if (!tree.Open(folder)) {
    ExtractResult failed;
    failed.read = PackageRead::kFailed;
    failed.failure = platform::MakeOsError("open folder", folder);
    return failed;
  }
  return ExtractPayload(first, std::move(tree), payload, progress, stop);
}

ExtractResult ExtractPayload(FileNode* first, const std::string& treeFolder,
                             platform::FileStream& payload, StepProgress* progress) {
  FilePayloadSource source(payload);
  return ExtractPayload(first, treeFolder, source, progress);
}
