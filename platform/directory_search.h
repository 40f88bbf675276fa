#pragma once

#include <memory>
#include <string>

namespace platform {

struct DirEntry {
  std::string name;
  // A folder. On Windows a junction or folder link is a folder as well
  // (with isLink set); on Linux a symbolic link is never a folder.
  bool isDirectory = false;
  // A symbolic link, junction or other reparse point.
  bool isLink = false;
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
  // listed or, as on Windows, nothing matches.
  bool Start(const std::string& pattern);
  // The next matching entry; false at the end.
  bool Next(DirEntry* entry);
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Matches a name against a wildcard pattern without regard to ASCII case.
bool MatchesWildcard(const std::string& pattern, const std::string& name);

}  // namespace platform
