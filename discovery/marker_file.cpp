#include "discovery/marker_file.h"

#include <cstdio>
#include <vector>

#include "platform/directory_search.h"
#include "platform/path.h"

namespace {

// Opens `path` and makes sure it can be read. The C run-time opens a folder
// "rb" on Linux but fails on the first read, so one byte is read and put back.
bool OpenReadable(const std::string& path, platform::FileStream* stream) {
  if (!stream->Open(path, "rb"))
    return false;
  std::FILE* file = stream->Handle();
  int first = std::fgetc(file);
  if (first == EOF) {
    if (std::ferror(file)) {
      stream->Close();
      return false;
    }
    std::clearerr(file);
    return true;
  }
  std::ungetc(first, file);
  return true;
}

// Looks up names[level..] inside `folder` ignoring case, trying every entry
// whose name matches, and opens the first marker that can be read.
bool OpenIgnoringCase(const std::string& folder, const std::vector<std::string_view>& names,
                      size_t level, platform::FileStream* stream) {
  bool last = level + 1 == names.size();
  // The search compares names without regard to case, and marker names hold
  // no wildcard, so it returns exactly the entries that differ only in case.
  std::vector<platform::DirEntry> matches;
  {
    platform::DirectorySearch search;
    if (!search.Start(platform::Join(folder, std::string(names[level]))))
      return false;
    platform::DirEntry entry;
    while (search.Next(&entry))
      matches.push_back(entry);
  }
  for (const platform::DirEntry& entry : matches) {
    const std::string path = platform::Join(folder, entry.name);
    if (last) {
      if (!entry.isDirectory && OpenReadable(path, stream))
        return true;
    } else if (entry.isDirectory || entry.isLink) {
      if (OpenIgnoringCase(path, names, level + 1, stream))
        return true;
    }
  }
  return false;
}

}  // namespace

bool OpenMarker(const std::string& folder, std::initializer_list<std::string_view> names,
                platform::FileStream* stream) {
  std::string path = folder;
  for (std::string_view name : names)
    path = platform::Join(path, std::string(name));
  if (OpenReadable(path, stream))
    return true;
  if (platform::kNamesIgnoreCase || names.size() == 0)
    return false;
  return OpenIgnoringCase(folder, std::vector<std::string_view>(names), 0, stream);
}
