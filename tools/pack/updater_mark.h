#pragma once

#include <string>

#include "tools/pack/stamp.h"

// Telling a Quillmar updater from any other program by the mark it carries
// (package/updater_mark.h), before a package is stamped into it or read
// from it.
namespace pack {

// True if `path`, a program of `kind`, carries the updater's mark: the note
// of a Linux updater, the version resource's internal name of a Windows
// one. False with `reason` saying what the program lacks.
bool HasUpdaterMark(const std::string& path, StubKind kind, std::string* reason);

}  // namespace pack
