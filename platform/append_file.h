#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A file that only grows, such as a log or a journal. Each Append goes to
// the system at once, without a buffer of the program's own, so that what
// was written survives a crash or a kill of the process, and Flush makes it
// survive a power cut too. Open, Append and Flush go through the fault
// injector (kOpenFile, kWrite, kFlush). Unless it was opened with
// kCreateAlone, other processes may read the file and append to it too
// while it is open (an elevated copy of the updater writes into the log its
// first copy opened).
class AppendFile {
 public:
  enum class Mode {
    // Opens the file, creating it if it is missing; appends after what it
    // holds. On Linux a symbolic link in its place is refused, not followed.
    kOpenOrCreate,
    // Creates the file; fails if anything is in its place already, a link
    // included, so that a name chosen in a shared folder cannot be turned
    // into someone else's file.
    kCreateNew,
    // As kCreateNew, but while the file is open other processes may only
    // read it: what a journal needs. Flush works on every system only in
    // this mode (Windows flushes only a file opened for all writing).
    kCreateAlone,
  };

  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // False (and LastOsError()) on failure.
  bool Open(const std::string& path, Mode mode);
  bool IsOpen() const { return handle_ != kClosed; }

  // Appends all of `text`; false (and LastOsError()) if it could not be
  // written whole.
  bool Append(const void* data, size_t size);
  bool Append(const std::string& text) { return Append(text.data(), text.size()); }

  // Returns once everything appended, and the file's size, is on the disk.
  bool Flush();

  void Close();

 private:
  static constexpr intptr_t kClosed = -1;
  // A file descriptor on Linux, a HANDLE on Windows.
  intptr_t handle_ = kClosed;
};

// The user's folder for temporary files, without a trailing separator:
// GetTempPath on Windows (%TMP%, %TEMP%, ...), $TMPDIR or else /tmp on Linux.
std::string TemporaryFolder();

}  // namespace platform
