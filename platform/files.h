#pragma once

#include <cstdint>
#include <string>

namespace platform {

// File and folder operations with Windows' meaning on both systems. Each
// returns true on success; on failure LastOsError() tells why.
//
// Behaviour the updater relies on, kept on Linux as well:
// - A file without write permission is read-only: copying or moving over it
//   and deleting it fail, also for root.
// - Removing a folder that is not empty fails.

// Creates one folder; fails if it exists or its parent does not.
bool CreateFolder(const std::string& path);

// Removes an empty folder. A trailing separator is accepted.
bool RemoveFolder(const std::string& path);

// Deletes a file, or a symbolic link itself (never what it points to).
bool RemoveFile(const std::string& path);

// Copies a file's content to `target`, replacing an existing file unless
// `failIfExists`. A read-only target is not replaced.
bool CopyFileTo(const std::string& source, const std::string& target, bool failIfExists);

// Moves a file over `target` by renaming it, replacing an existing file. Fails
// (and changes nothing) if the target is read-only or the two paths lie on
// different volumes; callers then copy and delete instead.
bool MoveFileOver(const std::string& source, const std::string& target);

// Gives `file` the permission bits of `model`, so that a file that replaces
// another keeps what the other was allowed (an executable script stays
// executable). Only the read, write and execute bits are taken, never
// set-user-id and the like: the new file belongs to whoever runs the update.
// Nothing to do on Windows, whose files carry no such bits.
bool CopyPermissions(const std::string& model, const std::string& file);

enum class PathKind { kMissing, kFile, kFolder, kLink };

// What is at `path`, without following a final symbolic link or junction.
PathKind GetPathKind(const std::string& path);

// Sets or clears the read-only state (Linux: all write permission bits).
bool SetReadOnly(const std::string& path, bool readOnly);
bool IsReadOnly(const std::string& path);
// Whether a regular file with the permission bits `mode`, read already, is
// read-only as IsReadOnly would judge it on Linux: no write bit at all.
inline bool IsReadOnlyMode(uint32_t mode) {
  return (mode & 0222) == 0;
}

}  // namespace platform
