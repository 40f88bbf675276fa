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

// Closes files that were written whole, and folders whose entries are all
// made, each flushed first where the system needs it (kFlushFilesOneByOne),
// on threads of its own: a flush waits for
// the disk, and many flushes under way at once are written together (a
// journaling file system commits them in one go), where one after another
// each would wait for a commit of its own. The thread that writes the files
// goes on with the next one meanwhile. At most a bounded number of handed
// files wait, so that open handles do not grow with the package.
//
// Where files need no flush of their own, Hand closes the file at once.
class FlushPool {
 public:
  // `flush` false closes the files without flushing them.
  explicit FlushPool(bool flush = kFlushFilesOneByOne);
  // Waits for every file handed over (see Finish).
  ~FlushPool();
  FlushPool(const FlushPool&) = delete;
  FlushPool& operator=(const FlushPool&) = delete;

  // Takes `file`, open and written whole, to be flushed and closed; `path`
  // names it in a failure. False once a flush or a close has failed, this
  // file's or an earlier one's: the first failure is Finish's to tell.
  bool Hand(OutputFile file, std::string path);

  // Takes `folder`, whose entries are all made, to be flushed (where files
  // are) and closed, as Hand does a file.
  bool HandFolder(FolderHandle folder);

  // Waits until every file handed over is flushed and closed. True if each
  // one was; otherwise the first failure ("flush" or "write", with the
  // file's path and the system's error) goes to `failure`.
  bool Finish(OsError* failure);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
