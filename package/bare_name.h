#pragma once

#include <optional>
#include <string>

#include "package/file_tree.h"

// A name that can only mean an entry inside its own folder: not empty, not
// "." or "..", without "\", "/" or ":" (which would name another folder,
// a drive or a stream), and not a name under which Windows opens a device
// ("NUL", "com1.txt"). The rule for tables of the older format, whose names
// were whatever the file system gave.
bool IsBareName(const std::string& name);

// A bare name that a package of the older format can carry as well: at
// most 255 bytes, so that it fits its table field with its NUL, and without
// a NUL of its own.
bool IsCarriableName(const std::string& name);

// Why a package of the current format cannot carry `name`, or nothing when
// it can. A package holds a name only if it means the same file on Windows
// and on Linux: UTF-8, at most 255 bytes (its table field with a NUL), a
// bare name (see IsBareName), and none of what Windows forbids or changes
// in a name: the characters < > : " | ? * \ /, control characters (U+0000
// to U+001F), a dot or space at the end (which Windows drops), and the
// device names CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0
// to LPT9 (also with a superscript 1, 2 or 3), in any letter case and with
// or without an extension. The reason names the rule broken, in words for
// the vendor who packs the folder.
std::optional<std::string> PackageNameRefusal(const std::string& name);

// Why a settings text (a title or an author shown in the updater's window)
// cannot go into a package, or nothing when it can: it must be UTF-8
// without control characters.
std::optional<std::string> SettingsTextRefusal(const std::string& text);

// What Windows makes of a name when it looks an entry up: trailing dots and
// spaces dropped, and letter case folded in every script as Windows folds
// it (see platform/name_case.h). Two names with one key name one entry
// there ("Readme.TXT" and "readme.txt.", "Ωμέγα" and "ΩΜΈΓΑ", "TempUpdate"
// and "tempupdate "), so a package must never hold both in one folder.
std::string EntryKey(const std::string& name);

// The first node, in table order, whose name would place a file outside the
// folder it belongs to, or nullptr if every name is safe. Checks the chain
// starting at `first` with everything below it, and the folders above
// `first` up to the root. "." and ".." are accepted only as the first and
// second entry of a chain, and only without anything below them, since a
// path through them would leave the folder.
const FileNode* FindUnsafeName(const FileNode* first);
