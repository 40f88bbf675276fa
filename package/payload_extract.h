#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "package/file_tree.h"
#include "package/package_read.h"
#include "platform/file_stream.h"
#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "status/package_message.h"
#include "status/progress.h"

struct ExtractResult {
  // kGood when every file entry was staged whole and nothing followed the
  // last one; otherwise the first fault, which ended the extraction.
  PackageRead read = PackageRead::kGood;
  platform::OsError failure;
  // What the entry that ended it asks to show the user, in order: it names
  // another record, it lacks the magic, or both.
  std::vector<PackageMessage> messages;
  // A stop was asked for and the extraction ended there (read is then
  // kFailed): the files staged so far are whole or cut short, and no more
  // were written.
  bool stopped = false;

  bool Succeeded() const { return read == PackageRead::kGood; }
};

// Asked before each entry and each piece of a file; true ends the
// extraction at once.
using ExtractStop = std::function<bool()>;

// The combined payload as the extraction takes it: in order, in pieces that
// are written where they belong as they stand, without a copy.
class PayloadSource {
 public:
  struct Piece {
    const unsigned char* data = nullptr;
    size_t size = 0;
  };

  virtual ~PayloadSource() = default;
  // The next bytes of the payload, at most `most` (at least 1) of them,
  // which count as taken; they stay valid until the next call. An empty
  // piece once the payload has ended, or could not be read further.
  virtual Piece Next(size_t most) = 0;
  // Once Next has come back empty: kGood if the payload ended whole, or why
  // it could not be read on (the failure in `error`).
  virtual PackageRead End(platform::OsError* error) = 0;
};

// The payload read from an open file, from where it stands.
class FilePayloadSource : public PayloadSource {
 public:
  explicit FilePayloadSource(platform::FileStream& file);
  Piece Next(size_t most) override;
  PackageRead End(platform::OsError* error) override;

 private:
  platform::FileStream& file_;
  std::string buffer_;
  size_t at_ = 0;
  size_t filled_ = 0;
};

// Unpacks the combined payload, from its first entry, into the folder
// `treeFolder`: one entry per file node of the chain starting at `first`, in
// tree order, each file at its relative place.
// Every name of the tree is checked first, and a name that is not a bare name
// refuses the whole tree before anything is written. The payload is proven as
// it is read: each entry's header must stand for its record (magic, id,
// size), its content must be there whole, and nothing may follow the last
// entry, and the source must say that the payload ended whole; the first
// entry that fails this ends the extraction as a damaged package (or as the
// source's own failure, when it could not go on). An entry that names
// another record or lacks the magic also adds the message the user is shown
// for it to the result. A folder or file that
// cannot be created, written or flushed ends it as a failure of the system.
// Where the system makes files durable only one by one
// (platform::kFlushFilesOneByOne), every file and folder staged is flushed
// before the extraction ends well, all together once the last is written.
// Files are
// created new: nothing may stand in their place. Folders are created once
// each, below an open handle of `treeFolder`. Takes one step of `progress`,
// if given, for every node visited. `stop`, if given, can end it at any
// entry or piece (see ExtractResult::stopped).
ExtractResult ExtractPayload(FileNode* first, const std::string& treeFolder, PayloadSource& payload,
                             StepProgress* progress = nullptr, const ExtractStop& stop = {});

// The same into a folder already held open (see FolderHandle), which the
// extraction takes over: the staging folder is reached from the
// installation without following a link, and is never looked up by path
// again.
ExtractResult ExtractPayload(FileNode* first, platform::FolderHandle treeFolder,
                             PayloadSource& payload, StepProgress* progress = nullptr,
                             const ExtractStop& stop = {});

// The same from an open file, positioned at the first entry.
ExtractResult ExtractPayload(FileNode* first, const std::string& treeFolder,
                             platform::FileStream& payload, StepProgress* progress = nullptr);
