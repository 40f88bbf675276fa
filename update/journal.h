#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/os_error.h"

// The journal of one update: every change the update makes to the
// installation, written and made durable before the first of them, so that
// an update interrupted at any point, by a failure, a kill or a power cut,
// can be undone exactly. The format is described in update/journal.md.

// One change, with paths relative to the installation.
struct JournalStep {
  enum class Kind : uint8_t {
    // `from` is renamed to `to`, where nothing is.
    kMove = 2,
    // The folder `to` is created.
    kMakeFolder = 3,
  };
  Kind kind = Kind::kMove;
  std::string from;
  std::string to;

  bool operator==(const JournalStep& other) const {
    return kind == other.kind && from == other.from && to == other.to;
  }
};

// What a journal on disk says.
struct JournalContents {
  // The steps as far as they could be read; a torn record and anything after
  // it are left out.
  std::vector<JournalStep> steps;
  // Every step was carried out and made durable: the update is complete.
  bool committed = false;
};

enum class JournalRead {
  // No journal at the path.
  kMissing,
  // A file that does not begin as a journal does: none of ours, or one whose
  // first record was cut short (then no step of it was carried out).
  kUnreadable,
  kGood,
  // The file is there but cannot be read (`error` tells why).
  kFailed,
};

JournalRead ReadJournal(const std::string& path, JournalContents* contents,
                        platform::OsError* error);

// Reads a journal from its bytes: kGood or kUnreadable.
JournalRead ParseJournal(const std::vector<unsigned char>& bytes, JournalContents* contents);

// The most bytes a journal that an updater wrote can take: more steps than
// any package brings, each with two paths as long as a record allows.
inline constexpr size_t kLargestJournal = size_t{1} << 30;

// True if every path of every step is relative to the installation and
// stays below it: no absolute path, no empty, "." or ".." level. An updater
// writes no other journal, so one that fails this was not written by an
// updater and nothing of it may be carried out.
bool StaysInInstallation(const JournalContents& contents);

// The bytes a journal of `steps` takes, its commit record included.
uint64_t JournalSize(const std::vector<JournalStep>& steps);

// Writes a journal and, when the update is complete, its commit record.
class JournalWriter {
 public:
  // Creates the journal at `path` (nothing may be there), writes every step
  // and makes it durable. False, with `error`, if that fails; the update has
  // then changed nothing and may remove the file.
  bool Write(const std::string& path, const std::vector<JournalStep>& steps,
             platform::OsError* error);
  // The same for the journal `name` in the open `folder` (the staging
  // folder), created through it.
  bool Write(const platform::FolderHandle& folder, const std::string& name,
             const std::vector<JournalStep>& steps, platform::OsError* error);

  // Appends the commit record and makes it durable: from then on the
  // update counts as complete.
  bool Commit(platform::OsError* error);

  void Close();

 private:
  // Appends `out` and makes it durable.
  bool AppendDurably(const std::vector<unsigned char>& out, platform::OsError* error);

  std::string path_;
  platform::OutputFile file_;
};
