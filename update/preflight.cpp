#include "update/preflight.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "platform/directory_search.h"
#include "platform/file_use.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/volume.h"
#include "platform/worker_threads.h"
#include "update/apply_plan.h"
#include "update/journal.h"

namespace {

// A sharing violation is tried again this often for the first file found
// held, with pauses of about 50, 100, 200 and 400 ms; once one file is held
// for good, the rest are not waited for as long.
constexpr int kFirstRetries = 4;
constexpr int kLaterRetries = 1;
// Room kept free beyond what the journal and the new folders take.
constexpr uint64_t kSpareRoom = 256 * 1024;
// The files an update replaces are first tried this many at a time. Each
// try is an open and a close, which under Wine are two round trips to its
// server: measured over 20,000 files, two threads take 1.7 to 2.1 s where
// one takes 2.35 s, and four no less than two.
constexpr size_t kProbeThreads = 2;

class Preflight {
 public:
  Preflight(const UpdatePlan& plan, const StagingLayout& staging,
            const std::function<bool()>& stopRequested)
      : plan_(plan), staging_(staging), stopRequested_(stopRequested) {}

  // The plan's paths are relative to the installation; the checks ask the
  // system about whole paths.
  PreflightResult Run() {
    const std::string& folder = staging_.folder;
    if (!platform::GetVolumeId(folder, &volume_)) {
      Block(&result_.blocked.unreadable, platform::MakeOsError("check", folder));
      return std::move(result_);
    }
    for (const PlannedRemoval& removal : plan_.removals) {
      if (Stopped())
        return std::move(result_);
      switch (removal.kind) {
        case PlannedRemoval::Kind::kFile:
          CheckFile(removal.path);
          break;
        case PlannedRemoval::Kind::kLink:
          // A link moves as itself; what it points to is not touched.
          break;
        case PlannedRemoval::Kind::kFolderTree:
          CheckTree(removal.path);
          break;
      }
      WritesIn(platform::Parent(removal.path));
    }
    std::set<std::string> created;
    for (const PlannedFolder& planned : plan_.folders) {
      if (!planned.replaces)
        created.insert(planned.target);
    }
    for (const PlannedFolder& planned : plan_.folders) {
      if (Stopped())
        return std::move(result_);
      if (created.count(platform::Parent(planned.target)) == 0)
        WritesIn(platform::Parent(planned.target));
      if (planned.replaces) {
        // Moving a folder to another folder rewrites its own entry for the
        // folder above it, which takes the right to write in it.
        WritesIn(planned.target);
        CheckFolderMove(planned.target);
        for (const std::string& below : planned.replacedFolders)
          CheckFolderMove(below);
      }
    }
    const std::vector<platform::FileUse> uses = ProbeReplacedFiles();
    for (size_t i = 0; i < plan_.files.size(); ++i) {
      const PlannedFile& file = plan_.files[i];
      if (Stopped())
        return std::move(result_);
      // A file replaced with the folder that holds it is checked as if it
      // were replaced alone, with the mode the folder's listing gave.
      if (file.replaces)
        CheckFile(file.target, file.replacedMode, uses[i] == platform::FileUse::kFree);
      if (file.withFolder < 0 && created.count(platform::Parent(file.target)) == 0)
        WritesIn(platform::Parent(file.target));
    }
    for (const std::string& written : folders_) {
      if (Stopped())
        return std::move(result_);
      CheckFolder(written);
    }
    CheckRoom(folder, created.size());
    return std::move(result_);
  }

 private:
  // True, and from then on, once a stop has been asked for.
  bool Stopped() {
    if (!result_.stopped && stopRequested_ && stopRequested_())
      result_.stopped = true;
    return result_.stopped;
  }

  void Block(size_t* count, platform::OsError failure) {
    ++*count;
    result_.blocking.push_back(std::move(failure));
  }

  void WritesIn(const std::string& folder) { folders_.insert(folder); }

  // How often a held entry is tried again (see kFirstRetries).
  int Retries() const { return result_.blocked.inUse == 0 ? kFirstRetries : kLaterRetries; }

  // True when the probe of `path` found it held by another program; a probe
  // that failed blocks the update as an entry that cannot be checked.
  bool HeldByAnother(platform::FileUse use, const std::string& path) {
    if (use == platform::FileUse::kFailed)
      Block(&result_.blocked.unreadable, platform::MakeOsError("check", path));
    return use == platform::FileUse::kInUse;
  }

  // Tries every file the plan replaces, read-only ones aside, once and
  // several at a time, before they are checked in the plan's order; what
  // each try found, by the file's place in the plan (kFailed for a file not
  // tried). A file found free then is not tried again; one found held, or
  // that could not be tried, is tried again in its turn, with the pauses
  // and the naming of its holders that a block calls for.
  std::vector<platform::FileUse> ProbeReplacedFiles() {
    std::vector<size_t> replaced;
    for (size_t i = 0; i < plan_.files.size(); ++i) {
      const PlannedFile& file = plan_.files[i];
      if (file.replaces && !(file.replacedMode != platform::kUnknownMode &&
                             platform::IsReadOnlyMode(file.replacedMode)))
        replaced.push_back(i);
    }
    std::vector<platform::FileUse> uses(plan_.files.size(), platform::FileUse::kFailed);
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    // No thread is started for an update that replaces nothing.
    platform::RunOnThreads(std::min(kProbeThreads, replaced.size()), [&] {
      for (size_t i = next++; i < replaced.size() && !stopped; i = next++) {
        if (stopRequested_ && stopRequested_()) {
          stopped = true;
          break;
        }
        const PlannedFile& file = plan_.files[replaced[i]];
        uses[replaced[i]] = platform::ProbeFileUse(plan_.FullPath(file.target), 0);
      }
    });
    return uses;
  }

  // `mode` is the file's permission bits where the plan read them when it
  // looked the file up; the file is then not looked up a second time.
  // `foundFree` says that a try moments ago found no other program holding
  // it.
  void CheckFile(const std::string& relative, uint32_t mode = platform::kUnknownMode,
                 bool foundFree = false) {
    const std::string path = plan_.FullPath(relative);
    const bool readOnly = mode != platform::kUnknownMode ? platform::IsReadOnlyMode(mode)
                                                         : platform::IsReadOnly(path);
    if (readOnly) {
      Block(&result_.blocked.readOnly,
            platform::MakeTextError("replace or remove", path, "the file is read-only"));
      return;
    }
    if (foundFree)
      return;
    if (!HeldByAnother(platform::ProbeFileUse(path, Retries()), path))
      return;
    std::vector<std::string> holders = platform::ProgramsHolding(path);
    std::string detail = "the file is in use by ";
    if (holders.empty())
      detail += "another program";
    for (size_t i = 0; i < holders.size(); ++i)
      detail += (i == 0 ? "" : ", ") + holders[i];
    Block(&result_.blocked.inUse, platform::MakeTextError("replace or remove", path, detail));
  }

  // A folder moved aside whole, or one that moves with it: no other program
  // may hold it so that it cannot be moved (Windows), or the update would
  // stop half-way.
  void CheckFolderMove(const std::string& relative) {
    const std::string path = plan_.FullPath(relative);
    if (!HeldByAnother(platform::ProbeFolderMove(path, Retries()), path))
      return;
    Block(&result_.blocked.inUse,
          platform::MakeTextError("replace", path,
                                  "the folder is in use by another program, which may be "
                                  "working in it or showing it; close it there"));
  }

  void CheckVolume(const std::string& path) {
    uint64_t volume = 0;
    if (!platform::GetVolumeId(path, &volume)) {
      Block(&result_.blocked.unreadable, platform::MakeOsError("check", path));
    } else if (volume != volume_) {
      Block(&result_.blocked.otherVolume,
            platform::MakeTextError("check", path,
                                    "it lies on another volume than the installation's staging "
                                    "folder, so it cannot be changed all at once"));
    }
  }

  void CheckFolder(const std::string& relative) {
    const std::string folder = plan_.FullPath(relative);
    if (!platform::CanWriteInFolder(folder)) {
      Block(&result_.blocked.notWritable, platform::MakeOsError("write in", folder));
      return;
    }
    CheckVolume(folder);
  }

  // Every file in a folder that goes, and every folder in it, which must
  // not be another volume mounted there. Links are not followed.
  void CheckTree(const std::string& top) {
    CheckVolume(plan_.FullPath(top));
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
      const std::string folder = std::move(pending.back());
      pending.pop_back();
      const std::string whole = plan_.FullPath(folder);
      platform::DirectorySearch search;
      if (!search.Start(platform::Join(whole, "*"))) {
        Block(&result_.blocked.unreadable, platform::MakeOsError("list folder", whole));
        continue;
      }
      platform::DirEntry entry;
      while (search.Next(&entry)) {
        if (Stopped())
          return;
        if (entry.name == "." || entry.name == ".." || entry.isLink)
          continue;
        const std::string path = platform::Join(folder, entry.name);
        if (entry.isDirectory) {
          CheckVolume(plan_.FullPath(path));
          pending.push_back(path);
        } else {
          CheckFile(path);
        }
      }
    }
  }

  void CheckRoom(const std::string& folder, size_t newFolders) {
    platform::VolumeSpace space;
    if (!platform::GetVolumeSpace(folder, &space)) {
      Block(&result_.blocked.unreadable, platform::MakeOsError("check room on", folder));
      return;
    }
    const uint64_t needed =
        JournalSize(JournalStepsFor(plan_)) + newFolders * space.blockBytes + kSpareRoom;
    if (space.freeBytes >= needed)
      return;
    result_.blocked.lacksRoom = true;
    result_.blocking.push_back(
        platform::MakeTextError("check room on", folder,
                                "the volume has " + std::to_string(space.freeBytes) +
                                    " bytes free; the update needs " + std::to_string(needed)));
  }

  const UpdatePlan& plan_;
  const StagingLayout& staging_;
  const std::function<bool()>& stopRequested_;
  uint64_t volume_ = 0;
  std::set<std::string> folders_;
  PreflightResult result_;
};

}  // namespace

PreflightResult PreflightUpdate(const UpdatePlan& plan, const StagingLayout& staging,
                                const std::function<bool()>& stopRequested) {
  return Preflight(plan, staging, stopRequested).Run();
}
