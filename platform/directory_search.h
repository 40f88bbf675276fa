#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The longest search pattern (counted as SystemPathLength counts) that a
// walk over a whole drive lists. On Windows, where the walk enters folder
// links and junctions that may lead round in a circle, it keeps to the
// classic 259 characters, which every installation the scan looks for fits;
// on Linux, where the walk never follows a link, there is no bound.
#ifdef _WIN32
inline constexpr size_t kLongestSearchPattern = 259;
#else
inline constexpr size_t kLongestSearchPattern = static_cast<size_t>(-1);
#endif

// The permission bits of an entry that the look-up did not read.
inline constexpr uint32_t kUnknownMode = 0xFFFFFFFFu;

struct DirEntry {
  std::string name;
  // A folder. On Windows a junction or folder link is a folder as well
  // (with isLink set); on Linux a symbolic link is never a folder.
  bool isDirectory = false;
  // A symbolic link, junction or other reparse point.
  bool isLink = false;
  // The permission bits (0777) of a regular file, where the system keeps
  // them and the look-up read them with the entry's kind (LookUpEntry on
  // Linux); kUnknownMode for anything else. Whoever needs a file's mode
  // then need not ask the system for it a second time.
  uint32_t mode = kUnknownMode;
};

// Lists the entries of one folder that match a pattern: the folder's path,
// a separator, and a last component in which "*" and "?" are wildcards,
// matched without regard to letter case ("C:\Q\*", "/q/[12]*.*"). As on
// Windows, a pattern ending in ".*" also matches names without a dot.
// "." and ".." are returned where the system lists them.
class DirectorySearch {
 public:
  DirectorySearch();
  ~DirectorySearch();
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // Starts the search; false (and LastOsError()) when the folder cannot be
  // listed or, as on Windows, nothing matches. Goes through the fault
  // injector, so tests can make a listing fail.
  bool Start(const std::string& pattern);
  // The next matching entry; false at the end.
  bool Next(DirEntry* entry);
  void Close();

 private:
  // The system's own start of a search, behind the portable Start.
  bool Begin(const std::string& pattern);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class Lookup { kFound, kMissing, kFailed };

// Looks one entry up by its exact name in `folder`: no wildcards ("*" and "?"
// are ordinary characters, which Windows never allows in a name), and a link
// is reported as the link itself, never followed. kFound fills `entry` with
// the entry as the system names it (on Windows the full name, whatever
// spelling found it: "TEMPUP~1" or "TempUpdate." find "TempUpdate");
// kMissing when there is no such entry (or `folder` is none); kFailed (and
// LastOsError()) when the folder cannot be read. Goes through the fault
// injector.
Lookup LookUpEntry(const std::string& folder, const std::string& name, DirEntry* entry);

// Matches a name against a wildcard pattern without regard to ASCII case.
bool MatchesWildcard(const std::string& pattern, const std::string& name);

}  // namespace platform
