#pragma once

#include <cstdint>

// The update worker's phases, with the numbers the status block stores in
// phase. The dialog places its progress bars from the number, so the order
// and the values are fixed.
enum class UpdatePhase : uint32_t {
  // From the start of the update until the worker begins its first phase.
  kNotStarted = 0,
  // The compressed file-structure table is written out of the executable.
  kSpillTable = 1,
  // The table is decompressed.
  kGunzipTable = 2,
  // The table is read into the file tree.
  kReadTable = 3,
  // The compressed payload is written out of the executable.
  kSpillPayload = 4,
  // The payload is decompressed.
  kGunzipPayload = 5,
  // The payload is unpacked into the staging folder.
  kExtractPayload = 6,
  // The staged tree is moved into the installation.
  kInstall = 7,
  // Temporary files and the staging folder are removed.
  kCleanUp = 8,
};

// What a phase does, in words for the log: "unpack the payload".
inline const char* PhaseDescription(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::kNotStarted:
      return "prepare";
    case UpdatePhase::kSpillTable:
      return "write out the file table";
    case UpdatePhase::kGunzipTable:
      return "decompress the file table";
    case UpdatePhase::kReadTable:
      return "read the file table";
    case UpdatePhase::kSpillPayload:
      return "write out the payload";
    case UpdatePhase::kGunzipPayload:
      return "decompress the payload";
    case UpdatePhase::kExtractPayload:
      return "unpack the payload into the staging folder";
    case UpdatePhase::kInstall:
      return "install the staged files";
    case UpdatePhase::kCleanUp:
      return "clean up";
  }
  return "unknown phase";
}
