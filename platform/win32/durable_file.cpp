/*
 * Writes a new file and forces it to the disk: Create, then Append as often as needed, then Flush.
 * The open handle is kept as an integer in handle_, which is kClosed when there is none.
 * FlushEntry does the flushing for an entry that already exists, named by its path. An injected
 * fault makes a step fail before its system call is made.
 */
#include <windows.h>

#include "platform/durable_file.h"
#include "platform/faults.h"

namespace platform {
namespace {

HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

DurableFile::~DurableFile() {
  Close();
}

bool DurableFile::Create(const std::string& path) {
  // An earlier file is closed first, so after a failed Create the object holds no file.
  Close();
  if (faults::Inject(faults::Op::kOpenFile))
    return false;
  // CREATE_NEW fails on anything in the place, a link included.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  handle_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool DurableFile::Append(const void* data, size_t size) {
  if (!IsOpen()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (faults::Inject(faults::Op::kWrite))
    return false;
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so the data goes in pieces of at most 1 GiB: 2.5 GiB is
    // asked for as 1, 1 and 0.5. If a later piece fails, the earlier ones stay in the file.
    DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle_), at, piece, &written, nullptr))
      return false;
    // A write that succeeds without taking a byte would otherwise repeat forever.
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    at += written;
    size -= written;
  }
  return true;
}

bool DurableFile::Flush() {
  if (!IsOpen()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (faults::Inject(faults::Op::kFlush))
    return false;
  return ::FlushFileBuffers(AsHandle(handle_)) != 0;
}

void DurableFile::Close() {
  if (IsOpen())
    ::CloseHandle(AsHandle(handle_));
  // Marks the handle as gone, so that the destructor does not close it a second time after an
  // explicit Close.
  handle_ = kClosed;
}

bool FlushEntry(const std::string& path) {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  // A folder is flushed through a handle with write access, which backup
  // semantics let a folder be opened with.
  HANDLE handle = ::CreateFileA(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool flushed = ::FlushFileBuffers(handle) != 0;
  DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(error);
  return flushed;
}

}  // namespace platform
