/*
 * Gives tests their file system helpers: a temporary folder that cleans up after itself, reading
 * and writing of whole files, snapshots of a tree as a map, links and shell commands. Snapshots
 * can be compared with a plain ==, which is how a test shows that nothing else in a tree changed.
 * Questions about a path's kind go through symlink_status, so a link is seen as a link and not as
 * its target.
 */
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "platform/path.h"

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // Null when no test is running, for example in set-up code outside a test.
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                     : std::string("test");
  // Names of parameterized tests contain "/", which would otherwise split the folder name into
  // several folders.
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_')
      c = '_';
  }
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter separates folders made by one process, even for the same test; the clock value
  // makes a clash between processes unlikely.
  fs::path base =
      fs::temp_directory_path() / ("quill-" + name + "-" + std::to_string(stamp % 1000000007) +
                                   "-" + std::to_string(counter++));
  fs::create_directories(base);
  path_ = platform::NormalFolder(base.string());
}

TempDir::~TempDir() {
  RemoveTree(path_);
}

std::string TempDir::operator/(const std::string& relative) const {
  return JoinPath(path_, relative);
}

std::string JoinPath(const std::string& base, const std::string& relative) {
  return platform::Join(base, NativeSeparators(relative));
}

std::string NativeSeparators(std::string text) {
  for (char& c : text) {
    if (c == '/')
      c = platform::kPathSeparator;
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::path target(path);
  // A bare file name has no parent, and there is then nothing to create.
  if (target.has_parent_path())
    fs::create_directories(target.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.good()) << "cannot create " << path;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& content) {
  WriteFile(path, std::string(content.begin(), content.end()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string CompressibleContent(size_t size, uint32_t seed) {
  std::string content(size, '\0');
  uint32_t state = seed;
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on every platform. It
    // advances for letter bytes too, so the noise at an index depends on the seed and the index
    // alone.
    state = state * 1103515245u + 12345u;
    // Blocks of 700 bytes alternate: 0 to 699 are letters, 700 to 1399 noise, then letters again,
    // with index 1400 giving 'w' (1400 % 26 is 22). Noise takes the top byte of the state, as the
    // low bits of such a generator repeat quickly.
    content[i] =
        (i / 700) % 2 == 0 ? static_cast<char>('a' + i % 26) : static_cast<char>(state >> 24);
  }
  return content;
}

bool FileExists(const std::string& path) {
  std::error_code error;
  // Links answer false here even if they lead to a file, and so does a missing path.
  return fs::is_regular_file(fs::symlink_status(path, error));
}

bool FolderExists(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

std::map<std::string, std::string> SnapshotTree(const std::string& root) {
  std::map<std::string, std::string> snapshot;
  std::error_code error;
  // A root that cannot be opened gives an empty snapshot, and an error on the way ends the walk
  // with what was collected so far.
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Lexically, so that a link is named where it lies, not where it leads.
    std::string relative = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink()) {
      // The "@" keeps a link apart from a file or folder of the same name. Its target is not
      // recorded.
      snapshot[relative + "@"] = "";
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      snapshot[relative + "/"] = "";
    } else {
      snapshot[relative] = ReadFile(it->path().string());
    }
  }
  return snapshot;
}

std::map<std::string, std::string> SnapshotTreeWithModes(const std::string& root) {
  std::map<std::string, std::string> snapshot;
  for (auto& [relative, content] : SnapshotTree(root)) {
    std::error_code error;
    std::string name = relative;
    // The trailing mark belongs to the snapshot key and not to the name on disk. The mode goes
    // after it, so the folder "A/" is looked up as "A" and stored as "A/ 755".
    if (!name.empty() && (name.back() == '/' || name.back() == '@'))
      name.pop_back();
    auto perms = fs::symlink_status(fs::path(root) / name, error).permissions();
    char mode[8];
    std::snprintf(mode, sizeof mode, " %03o", static_cast<unsigned>(perms) & 0777u);
    snapshot[relative + mode] = content;
  }
  return snapshot;
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  // Asked without following links, so that a link whose target is gone still counts as present and
  // is removed.
  if (!fs::exists(fs::symlink_status(path, error)))
    return;
  for (auto it = fs::recursive_directory_iterator(path, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Changing permissions follows a link, so without this skip the mode of something outside the
    // tree would change.
    if (it->is_symlink()) {
      it.disable_recursion_pending();
      continue;
    }
    // Done before the iterator moves on, because it must be able to open a folder to enter it, and
    // removing entries needs write access to the folder that holds them.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path, error);
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
#ifdef _WIN32
  FILE* pipe = _popen(command.c_str(), "rb");
#else
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (pipe == nullptr)
    return result;
  char buffer[4096];
  size_t got = 0;
  // Reads up to the end of the output before closing, so that a command with much to print is not
  // cut off. The byte count from fread keeps zero bytes in the output.
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, got);
#ifdef _WIN32
  result.status = _pclose(pipe);
#else
  int status = pclose(pipe);
  // The result of pclose is a wait status, not the exit code itself; a command ended by a signal
  // has no exit code and gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return result;
}

bool MakeLink(const std::string& target, const std::string& link, bool toFolder,
              std::string* reason) {
  std::error_code error;
  // Windows distinguishes links to folders from links to files and cannot tell which is meant when
  // the target does not exist.
  if (toFolder) {
    std::filesystem::create_directory_symlink(target, link, error);
  } else {
    std::filesystem::create_symlink(target, link, error);
  }
  if (error) {
    *reason = error.message();
    return false;
  }
  // Some systems answer success without making a link at all.
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) {
    *reason = "the link was reported made but is not there";
    return false;
  }
  return true;
}

}  // namespace testing_support
