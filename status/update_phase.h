#pragma once

#include <cstdint>

// The update worker's phases, with the numbers the status block stores in
// phase. The dialog places its progress bars from the number, so the order
// and the values are fixed.
enum class UpdatePhase : uint32_t {
  // From the start of the update until the worker begins its first phase.
  kNotStarted = 0,
  // The compressed file-structure table is found in the executable.
  kSpillTable = 1,
  // The table's decompression begins; phase 3 follows at once, as the
  // table is read while it is decompressed.
  kGunzipTable = 2,
  // The table is decompressed and read into the file tree.
  kReadTable = 3,
  // The compressed payload is found in the executable.
  kSpillPayload = 4,
  // The payload is decompressed and unpacked into the staging folder, side
  // by side; its progress is the bytes staged.
  kGunzipPayload = 5,
  // The payload has been proven to its end; the staged files are taken
  // into the plan.
  kExtractPayload = 6,
  // The staged tree is moved into the installation.
  kInstall = 7,
  // Temporary files and the staging folder are removed.
  kCleanUp = 8,
};

// What a phase does, in words for the log: "find the payload".
inline const char* PhaseDescription(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::kNotStarted:
      return "prepare";
    case UpdatePhase::kSpillTable:
      return "find the file table";
    case UpdatePhase::kGunzipTable:
      return "start decompressing the file table";
    case UpdatePhase::kReadTable:
      return "decompress and read the file table";
    case UpdatePhase::kSpillPayload:
      return "find the payload";
    case UpdatePhase::kGunzipPayload:
      return "decompress the payload into the staging folder";
    case UpdatePhase::kExtractPayload:
      return "prove the staged payload and plan the update";
    case UpdatePhase::kInstall:
      return "install the staged files";
    case UpdatePhase::kCleanUp:
      return "clean up";
  }
  return "unknown phase";
}
