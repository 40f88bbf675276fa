#pragma once

#include <cstdint>
#include <functional>

#include "package/file_tree.h"
#include "package/package_read.h"
#include "package/staging_layout.h"
#include "platform/os_error.h"
#include "status/progress.h"
#include "status/update_phase.h"

// How staging tells the worker how far it has come.
struct StageReporter {
  // A phase begins (phases 1 to 6).
  std::function<void(UpdatePhase)> enterPhase;
  // The staging folder has been made, empty.
  std::function<void()> staged;
  // Progress within the current phase, in thousandths.
  ProgressCallback progress;
  // The table has been read and proven; its counts are known.
  std::function<void(const FileTree&)> tableRead;
};

struct StageResult {
  // kGood once the whole package is staged and proven; otherwise whether the
  // package was found damaged or the system failed, with the first failure.
  PackageRead read = PackageRead::kGood;
  platform::OsError failure;
};

// Makes the staging folder, which must not exist, marks it as the
// updater's, and stages the package into it, proving every piece on the way: the
// settings record whole, each gzip stream intact with nothing after it, the
// file-structure table whole and consistent (see ProveFileTree), and the
// payload matching the table entry by entry with nothing after the last.
// Phases 1 to 6: the table written out of the executable, decompressed and
// read into `tree`; the payload written out, decompressed and unpacked into
// the staging folder's tree. Nothing outside the staging folder changes.
// Call it only while holding the installation's lock, once an interrupted
// update has been dealt with (see RecoverInterruptedUpdate).
StageResult StagePackage(const StagingLayout& staging, const StageReporter& reporter,
                         FileTree* tree);
