#pragma once

#include <memory>
#include <string>

#include "platform/folder_handle.h"
#include "platform/os_error.h"

namespace platform {

// Whether a written file must be flushed by itself to be durable when the
// update that wrote it commits. Linux makes a whole update durable with one
// flush of its file system (syncfs) at the commit point, which takes every
// file's content with it. Windows lets only administrators flush a volume,
// so there each file's content is flushed on its own handle.
#ifdef _WIN32
inline constexpr bool kFlushFilesOneByOne = true;
#else
inline constexpr bool kFlushFilesOneByOne = false;
#endif

// Closes files that were written whole, and takes folders whose entries are
// all made, to flush them all together once the last is handed over, where
// the system needs each flushed by itself (kFlushFilesOneByOne). A flush
// right after its file was written waits for that write and for a commit of
// the file system's journal of its own; flushed together at the end, on
// threads of their own, most files are on their way to the disk already and
// many flushes share one commit. Only the paths wait, never an open handle,
// so that open handles do not grow with the package.
//
// Where files need no flush of their own, nothing is kept: Hand closes the
// file, HandFolder lets go of the folder.
class FlushPool {
 public:
  // `flush` false closes the files without flushing them.
  explicit FlushPool(bool flush = kFlushFilesOneByOne);
  // Waits for every file handed over (see Finish).
  ~FlushPool();
  FlushPool(const FlushPool&) = delete;
  FlushPool& operator=(const FlushPool&) = delete;

  // Closes `file`, open and written whole, and keeps its path to flush it
  // later. False if the close failed, or an earlier one: the first failure
  // is Finish's to tell.
  bool Hand(OutputFile file, std::string path);

  // Lets go of `folder`, whose entries are all made, and keeps its path to
  // flush it later, as Hand does a file's.
  bool HandFolder(FolderHandle folder);

  // Flushes every file and folder handed over (where files are flushed one
  // by one), and waits for them. True if each was closed and flushed;
  // otherwise the first failure ("write" for a close, "flush", with the
  // path and the system's error) goes to `failure`. A link put in the place
  // of a handed entry meanwhile is flushed as the link, never followed.
  bool Finish(OsError* failure);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
