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

// Flushes and closes files that were written whole, and takes folders whose
// entries are all made, where the system needs each flushed by itself
// (kFlushFilesOneByOne). A flush right after its file was written waits for
// that write and for a commit of the file system's journal of its own; so
// the files wait, open, until a few hundred more have been written, and are
// then flushed and closed on threads of their own while the writing goes
// on: most are on their way to the disk by then, many flushes share one
// commit, and the flushing overlaps the writing instead of following it.
// Flushing through the handle that wrote the file spares opening it again
// by its path. The files held open at once are bounded, whatever the size of
// the package: Hand waits while the flushing threads catch up. Folders are
// flushed, through their handles or by their paths, once every file is.
//
// Where files need no flush of their own, nothing is kept: Hand closes the
// file, HandFolder does nothing.
class FlushPool {
 public:
  // `flush` false closes the files without flushing them.
  explicit FlushPool(bool flush = kFlushFilesOneByOne);
  // Waits for every file handed over (see Finish); each is closed.
  ~FlushPool();
  FlushPool(const FlushPool&) = delete;
  FlushPool& operator=(const FlushPool&) = delete;

  // Takes `file`, open and written whole, to flush and close it (or, where
  // files need no flush, closes it at once). False once a close or a flush
  // has failed: the first failure is Finish's to tell.
  bool Hand(OutputFile file, std::string path);

  // Keeps the path of a folder whose entries are all made, to flush it once
  // every file is (where files are flushed one by one). The folder need not
  // be open: it is opened by its path when it is flushed, as itself.
  bool HandFolder(std::string path);
  // The same for a folder held open: it is flushed through `folder` (see
  // FolderHandle::Flush), which the pool keeps until then.
  bool HandFolder(FolderHandle folder);

  // Flushes every file and folder handed over that is not flushed yet
  // (where files are flushed one by one), and waits for them. True if each
  // was closed and flushed; otherwise the first failure ("write" for a
  // close, "flush", with the path and the system's error) goes to
  // `failure`. A link put in the place of a handed folder meanwhile is
  // flushed as the link, never followed.
  bool Finish(OsError* failure);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
