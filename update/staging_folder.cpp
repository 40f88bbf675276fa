#include "update/staging_folder.h"

#include <cstring>

#include "platform/append_file.h"
#include "platform/directory_search.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/flush_entry.h"
#include "platform/path.h"
#include "update/delete_tree.h"

bool MakeMarkedStagingFolder(const StagingLayout& staging, platform::OsError* error) {
  const std::string& folder = staging.folder;
  if (!platform::CreateFolder(folder)) {
    platform::StoreError(error, platform::MakeOsError("create folder", folder));
    return false;
  }
  platform::AppendFile mark;
  if (!mark.Open(staging.mark, platform::AppendFile::Mode::kCreateAlone) ||
      !mark.Append(kStagingMarkText, std::strlen(kStagingMarkText)) || !mark.Flush()) {
    platform::StoreError(error, platform::MakeOsError("write", staging.mark));
    return false;
  }
  mark.Close();
  // The folder's entry in the installation and the mark's in the folder.
  for (const std::string& entry : {folder, platform::Parent(folder)}) {
    if (!platform::FlushEntry(entry)) {
      platform::StoreError(error, platform::MakeOsError("flush", entry));
      return false;
    }
  }
  if (!platform::CreateFolder(staging.tree)) {
    platform::StoreError(error, platform::MakeOsError("create folder", staging.tree));
    return false;
  }
  return true;
}

bool HoldsStagingMark(const StagingLayout& staging) {
  if (platform::GetPathKind(staging.mark) != platform::PathKind::kFile)
    return false;
  platform::FileStream stream;
  if (!stream.Open(staging.mark, "rb"))
    return false;
  const size_t size = std::strlen(kStagingMarkText);
  std::string content(size + 1, '\0');
  content.resize(stream.Read(content.data(), content.size()));
  return !stream.Failed() && content.size() <= size &&
         std::memcmp(content.data(), kStagingMarkText, content.size()) == 0;
}

bool RemoveStagingFolder(const StagingLayout& staging, std::vector<platform::OsError>* failures) {
  const std::string& folder = staging.folder;
  if (platform::GetPathKind(folder) == platform::PathKind::kMissing)
    return true;
  auto fail = [failures](platform::OsError error) {
    if (failures != nullptr)
      failures->push_back(std::move(error));
    return false;
  };
  if (!platform::RemoveFile(staging.journal) &&
      platform::GetPathKind(staging.journal) != platform::PathKind::kMissing) {
    return fail(platform::MakeOsError("delete", staging.journal));
  }
  // The journal's end must be durable before what it would undo goes: a
  // journal that came back after a power cut would move restored files back
  // into the places of staged ones that are gone by then.
  if (!platform::FlushEntry(folder))
    return fail(platform::MakeOsError("flush", folder));
  // Everything but the mark; the walk below takes links as links.
  std::vector<platform::DirEntry> entries;
  {
    platform::DirectorySearch search;
    if (!search.Start(platform::Join(folder, "*")))
      return fail(platform::MakeOsError("list folder", folder));
    platform::DirEntry entry;
    while (search.Next(&entry)) {
      if (entry.name != "." && entry.name != "..")
        entries.push_back(entry);
    }
  }
  bool removed = true;
  for (const platform::DirEntry& entry : entries) {
    const std::string path = platform::Join(folder, entry.name);
    if (path == staging.mark)
      continue;
    // Folder mode removes a folder that is a link as the link alone.
    const std::string named = entry.isDirectory ? platform::Join(path, "*") : path;
    removed = DeleteDirectoryTree(named, failures) && removed;
  }
  if (!removed)
    return false;
  if (!platform::RemoveFile(staging.mark) &&
      platform::GetPathKind(staging.mark) != platform::PathKind::kMissing) {
    return fail(platform::MakeOsError("delete", staging.mark));
  }
  if (!platform::RemoveFolder(folder))
    return fail(platform::MakeOsError("remove folder", folder));
  return true;
}
