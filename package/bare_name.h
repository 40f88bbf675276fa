#pragma once

#include <string>

#include "package/file_tree.h"

// A name that can only mean an entry inside its own folder: not empty, not
// "." or "..", without "\", "/" or ":" (which would name another folder,
// a drive or a stream), and not a name under which Windows opens a device
// ("NUL", "com1.txt").
bool IsBareName(const std::string& name);

// A bare name that a package can carry as well: at most 255 bytes, so that
// it fits its table field with its NUL, and without a NUL of its own.
bool IsCarriableName(const std::string& name);

// What Windows makes of a name when it looks an entry up: letter case
// folded, and trailing dots and spaces dropped. Two names with one key name
// one entry there ("Readme.TXT" and "readme.txt.", "TempUpdate" and
// "tempupdate "), so a package must never hold both in one folder.
std::string EntryKey(const std::string& name);

// The first node, in table order, whose name would place a file outside the
// folder it belongs to, or nullptr if every name is safe. Checks the chain
// starting at `first` with everything below it, and the folders above
// `first` up to the root. "." and ".." are accepted only as the first and
// second entry of a chain, and only without anything below them, since a
// path through them would leave the folder.
const FileNode* FindUnsafeName(const FileNode* first);
