#pragma once

// How the reading of one piece of a package ended. The update worker tells a
// damaged package (which no retry will mend, and which an administrator must
// replace) from a failure of the system it runs on (a full disk, a folder it
// may not write), so each routine that reads a package says which it met.
enum class PackageRead {
  // The piece is whole and was handed on.
  kGood,
  // The package itself is damaged, cut short or missing a piece.
  kDamaged,
  // The system failed: a file could not be created, written or read back.
  kFailed,
};
