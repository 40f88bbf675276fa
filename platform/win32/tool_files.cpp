/*
 * Opens, probes and creates files through CreateFileW and turns their handles into C streams.
 * Input goes through OpenForReading, which judges the object it has opened, so the check and the
 * later reads concern the same one; output goes through CreateNew, which takes over no existing
 * entry. AdoptHandle makes the streams for both and answers for the handle from the call on,
 * closing it if it fails. The functions that create beside a target draw names until one is free.
 */
#include "platform/tool_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/faults.h"
#include "platform/unguessable_names.h"
#include "platform/win32/system_path.h"

namespace platform {
namespace {

// Bounds the draws, so that names that are always taken end in an error, not an endless loop.
constexpr int kNameAttempts = 100;

// Hands a handle to a C stream; the stream owns it from then on.
bool AdoptHandle(HANDLE handle, bool writes, FileStream* stream, const std::string& path,
                 OsError* error) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                             (writes ? _O_RDWR : _O_RDONLY) | _O_BINARY);
  if (fd < 0) {
    StoreError(error, MakeOsError("open", path));
    ::CloseHandle(handle);
    return false;
  }
  // The descriptor owns the handle by now: on failure _close shuts both, and a CloseHandle as well
  // would close the handle twice.
  FILE* file = ::_fdopen(fd, writes ? "w+b" : "rb");
  if (file == nullptr) {
    StoreError(error, MakeOsError("open", path));
    ::_close(fd);
    return false;
  }
  stream->Adopt(file, true, writes);
  return true;
}

// Opens `path` for reading; a pipe, a console or a device is refused by the
// type of what was opened. Opening a named pipe's client end does not wait.
HANDLE OpenForReading(const std::string& path, bool folderAllowed, bool* folder, OsError* error) {
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder; without it ProbeInput could not
  // report one. The sharing flags let others go on writing, renaming or deleting the file
  // meanwhile.
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    StoreError(error, MakeOsError("open", path));
    return handle;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // The type is tested first, so `info` is filled only for a disk object, and it is read only when
  // `disk` is true.
  const bool disk =
      ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) != 0;
  *folder = disk && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!disk || (*folder && !folderAllowed)) {
    StoreError(error, MakeTextError("read", path,
                                    folderAllowed ? "it is not a file or a folder"
                                                  : "it is not a regular file"));
    ::CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// While the handle is open, others may read the file but not write or delete it.
HANDLE CreateNew(const std::string& path) {
  // CREATE_NEW fails on anything in the place, a link included.
  return ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool OpenInputFile(const std::string& path, FileStream* stream, OsError* error) {
  if (faults::Inject(faults::Op::kOpenFile)) {
    StoreError(error, MakeOsError("open", path));
    return false;
  }
  bool folder = false;
  HANDLE handle = OpenForReading(path, false, &folder, error);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  return AdoptHandle(handle, false, stream, path, error);
}

bool ProbeInput(const std::string& path, InputKind* kind, OsError* error) {
  bool folder = false;
  HANDLE handle = OpenForReading(path, true, &folder, error);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  ::CloseHandle(handle);
  *kind = folder ? InputKind::kFolder : InputKind::kFile;
  return true;
}

bool CreateNewFile(const std::string& path, FileStream* stream, OsError* error) {
  if (faults::Inject(faults::Op::kOpenFile)) {
    StoreError(error, MakeOsError("create", path));
    return false;
  }
  HANDLE handle = CreateNew(path);
  if (handle == INVALID_HANDLE_VALUE) {
    StoreError(error, MakeOsError("create", path));
    return false;
  }
  return AdoptHandle(handle, true, stream, path, error);
}

bool CreateFileBeside(const std::string& target, std::string* path, FileStream* stream,
                      OsError* error) {
  if (faults::Inject(faults::Op::kOpenFile)) {
    StoreError(error, MakeOsError("create", target));
    return false;
  }
  UnguessableNames names;
  // For target `a.dll` and a drawn name `x` the file is `a.dll.x.part`, in the target's own
  // folder.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *path = target + "." + names.Next() + ".part";
    HANDLE handle = CreateNew(*path);
    if (handle != INVALID_HANDLE_VALUE)
      return AdoptHandle(handle, true, stream, *path, error);
    // Only a taken name is worth another draw; an error such as access denied would likely meet
    // the next name too.
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  StoreError(error, MakeOsError("create a file beside", target));
  return false;
}

bool CreateFolderBeside(const std::string& target, const std::string& suffix, std::string* path,
                        OsError* error) {
  UnguessableNames names;
  // CreateDirectoryW fails on an existing entry, so a folder returned here is one this call made.
  // Target `q`, suffix `.s` and name `x` give `q.s.x`.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *path = target + suffix + "." + names.Next();
    if (::CreateDirectoryW(SystemPath(*path).c_str(), nullptr) != 0)
      return true;
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  StoreError(error, MakeOsError("create a folder beside", target));
  return false;
}

bool CheckOutputFolder(const std::string& path, OsError* error) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    StoreError(error, MakeOsError("write into", path));
    return false;
  }
  // The attributes are those of the entry itself, not of a link's target. A junction carries the
  // folder attribute too, so the folder test alone would let it through.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    StoreError(error, MakeTextError("write into", path, "it is a link; name the folder itself"));
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    StoreError(error, MakeTextError("write into", path, "it is not a folder"));
    return false;
  }
  return true;
}

bool SetModeOf(FileStream&, unsigned, const std::string&, OsError*) {
  return true;
}

// A fixed answer, whatever the path: all rights for the owner, read and execute for the rest.
unsigned ModeOf(const std::string&) {
  return 0755;
}

}  // namespace platform
