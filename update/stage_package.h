#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "package/file_tree.h"
#include "package/package_read.h"
#include "package/staging_layout.h"
#include "platform/os_error.h"
#include "status/package_message.h"
#include "status/progress.h"
#include "status/update_phase.h"

// How staging tells the worker how far it has come.
struct StageReporter {
  // A phase begins (phases 1 to 6). Phases 1 to 3 and 4 to 6 each advance
  // together: the first two of each are entered as the work begins.
  std::function<void(UpdatePhase)> enterPhase;
  // The staging folder has been made, empty.
  std::function<void()> staged;
  // Progress within the current phase, in thousandths.
  ProgressCallback progress;
  // The table has been read and proven; its counts are known.
  std::function<void(const FileTree&)> tableRead;
  // Asked while the payload is staged; true stops the staging at once.
  std::function<bool()> stopRequested;
};

struct StageResult {
  // kGood once the whole package is staged and proven; otherwise whether the
  // package was found damaged or the system failed, with the first failure.
  PackageRead read = PackageRead::kGood;
  platform::OsError failure;
  // What the damaged package asks to show the user (see ExtractResult).
  std::vector<PackageMessage> messages;
  // The staging stopped because a stop was asked for (read is kFailed).
  bool stopped = false;
};

// Makes the staging folder, which must not exist, marks it as the
// updater's, and stages the package into it, proving every piece on the way: the
// settings record whole, each gzip stream intact with nothing after it, the
// file-structure table whole and consistent (see ProveFileTree), and the
// payload matching the table entry by entry with nothing after the last.
// Phases 1 to 3: the table decompressed from the executable and read into
// `tree` as it comes. Phases 4 to 6: the payload decompressed from the
// executable on a second thread while this one writes the staged files into
// the staging folder's tree. Nothing is written but the staged tree, and
// nothing outside the staging folder changes; a staged file may be written
// before a fault further on is found, but the result is kGood only once
// everything is proven.
// Call it only while holding the installation's lock, once an interrupted
// update has been dealt with (see RecoverInterruptedUpdate).
StageResult StagePackage(const StagingLayout& staging, const StageReporter& reporter,
                         FileTree* tree);
