#include "update/staging_folder.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/append_file.h"
#include "platform/directory_search.h"
#include "platform/error_kind.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
#include "platform/private_folder.h"
#include "update/delete_tree.h"

bool OpenStagingFolder(const StagingLayout& staging, platform::FolderHandle* installation,
                       platform::FolderHandle* folder, platform::OsError* error) {
  const std::string installPath = platform::Parent(staging.folder);
  if (!installation->Open(installPath)) {
    platform::StoreError(error, platform::MakeOsError("open", installPath));
    return false;
  }
  if (!installation->OpenFolder(kStagingFolderName, folder)) {
    platform::StoreError(error, platform::MakeOsError("open folder", staging.folder));
    return false;
  }
  if (!folder->IsOwnFolder()) {
    platform::StoreError(
        error, platform::MakeTextError("open folder", staging.folder,
                                       "the folder is not the updater's own: another user owns it "
                                       "or may change it"));
    return false;
  }
  return true;
}

bool NewStagingFolder::Make(const StagingLayout& staging, platform::OsError* error) {
  staging_ = staging;
  const std::string installPath = platform::Parent(staging.folder);
  if (!installation_.Open(installPath)) {
    platform::StoreError(error, platform::MakeOsError("open", installPath));
    return false;
  }
  // Nobody else may write in it: what the updater finds there later it
  // trusts as its own.
  if (!installation_.MakeFolder(kStagingFolderName, platform::FolderAccess::kOwnerOnly)) {
    platform::StoreError(error, platform::MakeOsError("create folder", staging.folder));
    return false;
  }
  if (!OpenStagingFolder(staging, &installation_, &folder_, error))
    return false;
  if (!folder_.CreateNewFile(platform::NameOf(staging.mark), &mark_,
                             platform::FileAccess::kOwnerOnly) ||
      !mark_.Write(kStagingMarkText, std::strlen(kStagingMarkText))) {
    platform::StoreError(error, platform::MakeOsError("write", staging.mark));
    return false;
  }
  return true;
}

bool NewStagingFolder::Seal(platform::OsError* error) {
  if (!mark_.Flush() || !mark_.Close()) {
    platform::StoreError(error, platform::MakeOsError("write", staging_.mark));
    return false;
  }
  // The mark's entry in the folder and the folder's in the installation.
  if (!folder_.Flush()) {
    platform::StoreError(error, platform::MakeOsError("flush", staging_.folder));
    return false;
  }
  if (!installation_.Flush()) {
    platform::StoreError(error, platform::MakeOsError("flush", platform::Parent(staging_.folder)));
    return false;
  }
  if (!folder_.MakeFolder(platform::NameOf(staging_.tree))) {
    platform::StoreError(error, platform::MakeOsError("create folder", staging_.tree));
    return false;
  }
  return true;
}

bool MakeMarkedStagingFolder(const StagingLayout& staging, platform::OsError* error) {
  NewStagingFolder folder;
  return folder.Make(staging, error) && folder.Seal(error);
}

namespace {

using State = StagingFindings::State;

// The failure the log keeps for a refused staging folder; the summary says
// what to do about it.
platform::OsError RefusalError(StagingDoubt doubt, const std::string& path) {
  const char* why = "not made by the updater";
  switch (doubt) {
    case StagingDoubt::kNone:
    case StagingDoubt::kNotOurs:
      break;
    case StagingDoubt::kOtherOwner:
      why = "owned by another user";
      break;
    case StagingDoubt::kOthersMayWrite:
      why = "other users may change it";
      break;
    case StagingDoubt::kNotRegular:
      why = "not a regular file";
      break;
    case StagingDoubt::kJournalLeaves:
      why = "the journal records changes outside the installation";
      break;
    case StagingDoubt::kJournalNotUpdaters:
      why = "the journal records changes that no update makes";
      break;
  }
  return platform::MakeTextError("open", path, why);
}

StagingFindings Refused(const StagingLayout& staging, StagingDoubt doubt, const std::string& path) {
  StagingFindings findings;
  findings.error = RefusalError(doubt, path);
  findings.state = State::kRefused;
  findings.refusal.doubt = doubt;
  findings.refusal.folder = staging.folder;
  findings.refusal.path = path;
  return findings;
}

StagingFindings Failed(platform::OsError error) {
  StagingFindings findings;
  findings.state = State::kFailed;
  findings.error = std::move(error);
  return findings;
}

// Why an entry whose check found `found` is not taken; kNone for one that
// is (or is missing).
StagingDoubt DoubtOf(platform::Ownership found) {
  switch (found) {
    case platform::Ownership::kWrongKind:
      return StagingDoubt::kNotRegular;
    case platform::Ownership::kOtherOwner:
      return StagingDoubt::kOtherOwner;
    case platform::Ownership::kOthersMayWrite:
      return StagingDoubt::kOthersMayWrite;
    default:
      return StagingDoubt::kNone;
  }
}

// The names in the folder, "." and ".." left out; false if it cannot be
// listed.
bool ListNames(const std::string& folder, std::vector<std::string>* names) {
  platform::DirectorySearch search;
  if (!search.Start(platform::Join(folder, "*")))
    return false;
  platform::DirEntry entry;
  while (search.Next(&entry)) {
    if (entry.name != "." && entry.name != "..")
      names->push_back(entry.name);
  }
  return true;
}

}  // namespace

StagingFindings InspectStagingFolder(const StagingLayout& staging) {
  const std::string& folder = staging.folder;
  platform::PrivateFolder opened;
  const platform::Ownership found = opened.Open(folder);
  switch (found) {
    case platform::Ownership::kMissing:
      return StagingFindings();
    case platform::Ownership::kWrongKind:
      return Refused(staging, StagingDoubt::kNotOurs, folder);
    case platform::Ownership::kFailed:
      return Failed(platform::MakeOsError("open", folder));
    case platform::Ownership::kOtherOwner:
    case platform::Ownership::kOthersMayWrite:
      return Refused(staging, DoubtOf(found), folder);
    case platform::Ownership::kPrivate:
      break;
  }

  const size_t markSize = std::strlen(kStagingMarkText);
  std::vector<unsigned char> mark;
  const platform::Ownership markFound =
      opened.ReadFile(platform::NameOf(staging.mark), markSize + 1, &mark);
  if (markFound == platform::Ownership::kFailed)
    return Failed(platform::MakeOsError("read", staging.mark));
  if (DoubtOf(markFound) != StagingDoubt::kNone)
    return Refused(staging, DoubtOf(markFound), staging.mark);
  const bool wholeMark = markFound == platform::Ownership::kPrivate && mark.size() == markSize &&
                         std::memcmp(mark.data(), kStagingMarkText, markSize) == 0;

  StagingFindings findings;
  std::vector<unsigned char> bytes;
  const platform::Ownership journalFound =
      opened.ReadFile(platform::NameOf(staging.journal), kLargestJournal, &bytes);
  if (journalFound == platform::Ownership::kFailed)
    return Failed(platform::MakeOsError("read", staging.journal));
  if (DoubtOf(journalFound) != StagingDoubt::kNone)
    return Refused(staging, DoubtOf(journalFound), staging.journal);
  // Windows keeps the folder from being renamed while it is open, and the
  // caller may go on to remove it.
  opened.Close();
  if (journalFound == platform::Ownership::kPrivate &&
      ParseJournal(bytes, &findings.journal) == JournalRead::kGood) {
    if (!StaysInInstallation(findings.journal))
      return Refused(staging, StagingDoubt::kJournalLeaves, staging.journal);
    findings.state = State::kJournal;
    return findings;
  }
  // No journal that reads: no change was made before the journal was whole
  // and durable.
  findings.journal = JournalContents();
  if (wholeMark) {
    findings.state = State::kNothingToSettle;
    return findings;
  }
  // Without the whole mark only an empty folder, or one that holds nothing
  // but a mark cut short, can be the updater's.
  std::vector<std::string> names;
  if (!ListNames(folder, &names))
    return Failed(platform::MakeOsError("list folder", folder));
  const bool cutShort = markFound == platform::Ownership::kPrivate && mark.size() < markSize &&
                        std::memcmp(mark.data(), kStagingMarkText, mark.size()) == 0;
  if (names.empty() || (cutShort && names.size() == 1)) {
    findings.state = State::kNothingToSettle;
    return findings;
  }
  return Refused(staging, StagingDoubt::kNotOurs, folder);
}

bool StagedPathsFit(const StagingLayout& staging, const FileTree& tree, platform::OsError* error) {
  // Each entry with the length of its folder's staged path.
  std::vector<std::pair<const FileNode*, size_t>> pending;
  for (const FileNode* node = tree.First(); node != nullptr; node = node->nextSibling)
    pending.emplace_back(node, staging.tree.size());
  while (!pending.empty()) {
    const auto [node, folderLength] = pending.back();
    pending.pop_back();
    if (node->name == "." || node->name == "..")
      continue;
    const size_t length = folderLength + 1 + node->name.size();
    if (length > platform::kLongestPath) {
      platform::StoreError(error, platform::MakeOsError(
                                      "stage", platform::Join(staging.tree, NodeRelativePath(node)),
                                      platform::NameTooLongError()));
      return false;
    }
    for (const FileNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
      pending.emplace_back(child, length);
  }
  return true;
}

bool RemoveStagingFolder(const StagingLayout& staging, std::vector<platform::OsError>* failures) {
  auto fail = [failures](platform::OsError error) {
    if (failures != nullptr)
      failures->push_back(std::move(error));
    return false;
  };
  const std::string installPath = platform::Parent(staging.folder);
  platform::FolderHandle installation;
  if (!installation.Open(installPath))
    return fail(platform::MakeOsError("open", installPath));
  platform::PathKind kind = platform::PathKind::kMissing;
  if (!installation.Look(kStagingFolderName, &kind))
    return fail(platform::MakeOsError("find", staging.folder));
  if (kind == platform::PathKind::kMissing)
    return true;
  // Everything below is removed through the folder held open here, reached
  // without following a link and proven to be the updater's own: a link or
  // another user's folder in its place is left as it is.
  platform::FolderHandle folder;
  platform::OsError refusal;
  if (!OpenStagingFolder(staging, &installation, &folder, &refusal))
    return fail(std::move(refusal));
  // Only the updater's folder goes: one that holds the updater's own mark,
  // which is put in before anything else. Between the look at the staging
  // folder and this opening, a user who may write the installation could
  // have renamed into its place another folder of the updater's user, one
  // they could not empty themselves; it holds no such mark and stays, unless
  // it is empty.
  const std::string markName = platform::NameOf(staging.mark);
  if (!folder.IsOwnFile(markName)) {
    std::vector<platform::FolderEntry> inside;
    if (!folder.List(&inside))
      return fail(platform::MakeOsError("list folder", staging.folder));
    if (!inside.empty()) {
      return fail(platform::MakeTextError("remove folder", staging.folder,
                                          "it holds no mark of the updater's own; left as it is"));
    }
  }
  auto removeFile = [&folder](const std::string& name) {
    platform::PathKind left = platform::PathKind::kMissing;
    return folder.RemoveFile(name) ||
           (folder.Look(name, &left) && left == platform::PathKind::kMissing);
  };
  const std::string journalName = platform::NameOf(staging.journal);
  if (!removeFile(journalName))
    return fail(platform::MakeOsError("delete", staging.journal));
  // The journal's end must be durable before what it would undo goes: a
  // journal that came back after a power cut would move restored files back
  // into the places of staged ones that are gone by then.
  if (!folder.Flush())
    return fail(platform::MakeOsError("flush", staging.folder));
  // Everything but the mark; the walk takes links as links.
  std::vector<platform::FolderEntry> entries;
  if (!folder.List(&entries))
    return fail(platform::MakeOsError("list folder", staging.folder));
  bool removed = true;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.name != markName)
      removed = DeleteTreeIn(folder, entry.name, failures) && removed;
  }
  if (!removed)
    return false;
  if (!removeFile(markName))
    return fail(platform::MakeOsError("delete", staging.mark));
  folder.Close();
  if (!installation.RemoveFolder(kStagingFolderName))
    return fail(platform::MakeOsError("remove folder", staging.folder));
  return true;
}
