#pragma once

#include <cstdint>

// What marks a program as a Quillmar updater, so that the packer stamps a
// package into an updater and into nothing else: a program that cannot read
// the package would pass every check and update nothing.
//
// Linux: an ELF note, kept in a loaded note segment so that stripping the
// program leaves it in place. Its owner is kUpdaterNoteOwner, its type
// kUpdaterNoteType, and its description the text kUpdaterNoteText.
inline constexpr const char kUpdaterNoteOwner[] = "Quillmar";
inline constexpr uint32_t kUpdaterNoteType = 1;
inline constexpr const char kUpdaterNoteText[] = "updater";

// Windows: the version resource's "InternalName" string, which the
// updater's resource script sets.
inline constexpr const char kUpdaterInternalName[] = "QuillmarUpdater";
