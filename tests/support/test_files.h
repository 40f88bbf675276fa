#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh, empty folder of the test's own below the system's temporary
// folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path, without a trailing separator.
  const std::string& path() const { return path_; }
  // path() + separator + relative, where `relative` uses "/" between names
  // (turned into the platform's separator).
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Joins with the platform's separator; "/" in `relative` is converted.
std::string JoinPath(const std::string& base, const std::string& relative);

// `text` with every "/" turned into the platform's separator, for paths and
// removal lists that tests write with "/".
std::string NativeSeparators(std::string text);

// Writes a file, creating the folders on the way. Aborts the test on failure.
void WriteFile(const std::string& path, const std::string& content);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& content);
// The whole content of a file; empty if it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// `size` bytes that gzip makes smaller, but not to nothing: runs of letters
// between stretches of noise, the same for the same `seed`.
std::string CompressibleContent(size_t size, uint32_t seed = 12345);
bool FolderExists(const std::string& path);

// Makes a symbolic link at `link` to `target` (which need not exist). False,
// with the reason, where the system or the user's rights do not allow it,
// including systems that report success without making anything.
bool MakeLink(const std::string& target, const std::string& link, bool toFolder,
              std::string* reason);

// Every file below `root`, by relative path with "/" separators, with its
// content; folders as entries ending in "/" with empty content.
std::map<std::string, std::string> SnapshotTree(const std::string& root);

// The same with each entry's permission bits after its name ("a.txt 644",
// "A/ 755"), so that a change of mode shows as well.
std::map<std::string, std::string> SnapshotTreeWithModes(const std::string& root);

// Removes a folder with everything in it, links removed as links; read-only
// files are made writable first. For test clean-up only.
void RemoveTree(const std::string& path);

// What a shell command printed on its standard output, and its exit status
// (-1 if it could not be run or did not exit normally).
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command);

}  // namespace testing_support
