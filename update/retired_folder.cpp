#include "update/retired_folder.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/folder_hand_over.h"
#include "platform/path.h"
#include "platform/unguessable_names.h"
#include "update/delete_tree.h"
#include "update/staging_folder.h"

namespace {

using platform::FolderEntry;
using platform::FolderHandle;
using platform::OsError;
using platform::PathKind;

// A retired staging folder held open, with the installation it is in.
struct RetiredFolder {
  FolderHandle installation;
  FolderHandle folder;
  std::string name;
};

std::string MarkName() {
  return platform::NameOf(StagingPlacesRelative().mark);
}

std::string JournalName() {
  return platform::NameOf(StagingPlacesRelative().journal);
}

void Add(std::vector<OsError>* failures, OsError failure) {
  if (failures != nullptr)
    failures->push_back(std::move(failure));
}

// True if the open folder is the updater's own with these rights and holds
// no journal: all that a retired folder may be.
bool IsOwnWithoutJournal(const FolderHandle& folder) {
  PathKind journal = PathKind::kFile;
  return folder.IsOwnFolder() && folder.Look(JournalName(), &journal) &&
         journal == PathKind::kMissing;
}

// True if the open folder is a retired staging folder that this process may
// free: its own, with no journal, and with its own mark, which goes last
// when a staging folder is freed. Another user can rename into a retired
// name only what they could remove themselves, or an entry that is not
// marked; either is left alone.
bool IsFreeable(const FolderHandle& folder) {
  return IsOwnWithoutJournal(folder) && folder.IsOwnFile(MarkName());
}

// Frees the retired folder `name` of `installation`, held as `*held`:
// everything in it, the mark last, then the folder itself, which is let go
// of for that. `removed` grows by the entries removed.
bool FreeRetiredFolder(const FolderHandle& installation, FolderHandle* held,
                       const std::string& name, std::vector<OsError>* failures, size_t* removed) {
  const FolderHandle& folder = *held;
  const std::string path = platform::Join(installation.Path(), name);
  if (!IsFreeable(folder)) {
    Add(failures, platform::MakeTextError("remove folder", path,
                                          "not a staging folder of the updater's own; left as it "
                                          "is"));
    return false;
  }
  std::vector<FolderEntry> entries;
  if (!folder.List(&entries)) {
    Add(failures, platform::MakeOsError("list folder", path));
    return false;
  }
  const std::string mark = MarkName();
  bool freed = true;
  for (const FolderEntry& entry : entries) {
    if (entry.name != mark)
      freed = DeleteTreeIn(folder, entry.name, failures, removed) && freed;
  }
  if (!freed)
    return false;
  PathKind left = PathKind::kMissing;
  if (folder.RemoveFile(mark)) {
    ++*removed;
  } else if (!folder.Look(mark, &left) || left != PathKind::kMissing) {
    Add(failures, platform::MakeOsError("delete", platform::Join(path, mark)));
    return false;
  }
  // The folder goes by its name, once it is let go of (Windows removes no
  // folder that is held open). Whatever else another user may have put
  // under that name meanwhile, they could have removed themselves: only an
  // empty folder goes, and nothing is followed. Another updater that took
  // the claim once it was let go may have removed it first.
  held->Close();
  if (installation.RemoveFolder(name)) {
    ++*removed;
    return true;
  }
  if (!installation.Look(name, &left) || left != PathKind::kMissing) {
    Add(failures, platform::MakeOsError("remove folder", path));
    return false;
  }
  return true;
}

// Removes the journal of the staging folder, durably, and gives the folder a
// retired name; then opens it by that name as `retired`. False when it is
// not there, or could not be retired (it is then where it was, perhaps
// without its journal, and may be removed in place).
bool RetireStagingFolder(const StagingLayout& staging, RetiredFolder* retired) {
  const std::string installPath = platform::Parent(staging.folder);
  if (!retired->installation.Open(installPath))
    return false;
  {
    FolderHandle folder;
    if (!OpenStagingFolder(staging, &retired->installation, &folder, nullptr))
      return false;
    // The journal's end must be durable before what it would undo goes, as
    // RemoveStagingFolder has it.
    const std::string journal = JournalName();
    if (folder.RemoveFile(journal)) {
      if (!folder.Flush())
        return false;
    } else {
      PathKind kind = PathKind::kFile;
      if (!folder.Look(journal, &kind) || kind != PathKind::kMissing)
        return false;
    }
    // Windows renames no folder that is held open.
  }
  platform::UnguessableNames names;
  retired->name = kRetiredStagingPrefix + names.Next();
  if (!retired->installation.Rename(kStagingFolderName, retired->installation, retired->name))
    return false;
  return retired->installation.OpenFolder(retired->name, &retired->folder);
}

}  // namespace

bool ClearStagingFolder(const StagingLayout& staging, bool handOver,
                        std::vector<OsError>* failures) {
  RetiredFolder retired;
  if (!RetireStagingFolder(staging, &retired))
    return RemoveStagingFolder(staging, failures);
  // The claim goes along to the process that frees the folder, so that the
  // next updater leaves the folder to it.
  if (handOver && retired.folder.Claim() &&
      platform::FolderHandOver::Start(retired.installation, retired.folder, retired.name,
                                      nullptr)) {
    return true;
  }
  size_t removed = 0;
  return FreeRetiredFolder(retired.installation, &retired.folder, retired.name, failures, &removed);
}

int FreeHandedOverFolder(const std::string& name) {
  FolderHandle installation;
  FolderHandle folder;
  if (!platform::FolderHandOver::Take(&installation, &folder) || !NamesRetiredStagingFolder(name))
    return 2;
  size_t removed = 0;
  return folder.Claim() && FreeRetiredFolder(installation, &folder, name, nullptr, &removed) ? 0
                                                                                             : 1;
}

LeftoverFreeing FreeRetiredLeftovers(const std::string& installPath) {
  const auto start = std::chrono::steady_clock::now();
  LeftoverFreeing freeing;
  FolderHandle installation;
  std::vector<FolderEntry> entries;
  if (!installation.Open(installPath) || !installation.List(&entries)) {
    freeing.failures.push_back(platform::MakeOsError("list folder", installPath));
    return freeing;
  }
  for (const FolderEntry& entry : entries) {
    if (!NamesRetiredStagingFolder(entry.name))
      continue;
    // A link, a file, or another user's folder under a retired name is
    // none of the updater's. One that the process freeing it removed since
    // the listing is not counted at all.
    FolderHandle folder;
    PathKind kind = PathKind::kFolder;
    if (entry.kind == PathKind::kFolder && !installation.OpenFolder(entry.name, &folder) &&
        installation.Look(entry.name, &kind) && kind == PathKind::kMissing) {
      continue;
    }
    if (entry.kind != PathKind::kFolder || !folder.IsOpen() || !IsOwnWithoutJournal(folder)) {
      ++freeing.distrusted;
      continue;
    }
    if (!folder.IsOwnFile(MarkName())) {
      // Without its mark, a retired folder is one whose free was cut short
      // just before its end, and is empty: it goes only if it is, which
      // costs no listing of what another folder may hold.
      folder.Close();
      PathKind left = PathKind::kFolder;
      if (installation.RemoveFolder(entry.name) ||
          (installation.Look(entry.name, &left) && left == PathKind::kMissing)) {
        ++freeing.freed;
        ++freeing.entries;
      } else {
        ++freeing.distrusted;
      }
      continue;
    }
    if (!folder.Claim()) {
      ++freeing.held;
      continue;
    }
    if (FreeRetiredFolder(installation, &folder, entry.name, &freeing.failures, &freeing.entries))
      ++freeing.freed;
  }
  freeing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return freeing;
}

std::string LeftoverFreeing::Describe() const {
  auto folders = [](size_t count) {
    return std::to_string(count) + (count == 1 ? " staging folder" : " staging folders");
  };
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", this->seconds);
  std::string text = "Freed " + folders(freed) + " that earlier updates left (" +
                     std::to_string(entries) + " entries) in " + seconds + " s";
  if (held > 0)
    text += "; " + std::to_string(held) + " still being freed by another process";
  if (distrusted > 0)
    text += "; " + std::to_string(distrusted) +
            (distrusted == 1 ? " not the updater's own, left as it is"
                             : " not the updater's own, left as they are");
  if (!failures.empty())
    text += "; " + std::to_string(failures.size()) + " entries could not be removed";
  return text + ".";
}
