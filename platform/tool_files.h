#pragma once

#include <string>

#include "platform/file_stream.h"
#include "platform/os_error.h"

namespace platform {

// The files that the tools (the packer) read and write outside any
// installation, often in folders that other users share, such as /tmp.
//
// Inputs are opened without waiting, so that a FIFO or a device in the place
// of a file is refused at once instead of blocking the tool for ever. Outputs
// and their temporary files are made new, never opened where something
// already is: a link planted in their place, even one that leads nowhere, is
// refused rather than written through with the tool's rights.

enum class InputKind { kFile, kFolder };

// Opens `path` for reading if it is a regular file (a link to one counts: the
// user named it); anything else, a FIFO or a device included, is refused at
// once with `error` saying what it is.
bool OpenInputFile(const std::string& path, FileStream* stream, OsError* error);

// What `path` is, looked at the same way: a regular file or a folder, or
// false with `error` naming what else it is or why it cannot be opened.
bool ProbeInput(const std::string& path, InputKind* kind, OsError* error);

// Creates `path` new, for reading and writing, readable by its owner alone
// until SetModeOf says otherwise. Fails if anything is in its place, a link
// included.
bool CreateNewFile(const std::string& path, FileStream* stream, OsError* error);

// Creates a new file beside `target` (in its folder, so that it can be
// renamed over it) under a free name that begins with the target's name;
// `path` receives the name. As CreateNewFile otherwise.
bool CreateFileBeside(const std::string& target, std::string* path, FileStream* stream,
                      OsError* error);

// Creates a new folder beside `target` under a free name that begins with
// the target's name and `suffix`, which only its owner may enter; `path`
// receives the name. Never an existing folder, never through a link.
bool CreateFolderBeside(const std::string& target, const std::string& suffix, std::string* path,
                        OsError* error);

// Whether the existing folder `path` may receive outputs: a folder itself,
// not a link to one, that belongs to the user running the tool (or to root).
// Another user's folder is refused: its owner could swap it for a link to
// any folder between the check and the writing. Windows checks that it is
// no link or junction.
bool CheckOutputFolder(const std::string& path, OsError* error);

// Gives the open file the permission bits `mode` (read, write and execute of
// owner, group and others; nothing else) through its handle, never by a
// path that could have been swapped meanwhile. Nothing to do on Windows.
bool SetModeOf(FileStream& stream, unsigned mode, const std::string& path, OsError* error);

// The permission bits (read, write, execute) of the file at `path`, for an
// output that takes those of its stub; 0755 where there are none.
unsigned ModeOf(const std::string& path);

}  // namespace platform
