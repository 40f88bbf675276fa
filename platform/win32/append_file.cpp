#include "platform/append_file.h"
#include "platform/path.h"

#include <windows.h>

#include "platform/faults.h"
#include "platform/win32/write_all.h"

namespace platform {

AppendFile::~AppendFile() {
  Close();
}

bool AppendFile::Open(const std::string& path, Mode mode) {
  Close();
  if (faults::Inject(faults::Op::kOpenFile))
    return false;
  // FILE_APPEND_DATA alone: every write lands at the end, also when another
  // process appends to the same file. A file that nobody else may write is
  // opened for all writing, which FlushFileBuffers needs. CREATE_NEW fails
  // on anything in the place, a link included.
  const bool alone = mode == Mode::kCreateAlone;
  HANDLE file = ::CreateFileA(
      path.c_str(), alone ? GENERIC_WRITE : FILE_APPEND_DATA,
      alone ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      mode == Mode::kOpenOrCreate ? OPEN_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool AppendFile::Append(const void* data, size_t size) {
  if (!IsOpen()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (faults::Inject(faults::Op::kWrite))
    return false;
  return WriteAll(AsHandle(handle_), data, size);
}

bool AppendFile::Flush() {
  if (!IsOpen()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (faults::Inject(faults::Op::kFlush))
    return false;
  return ::FlushFileBuffers(AsHandle(handle_)) != 0;
}

void AppendFile::Close() {
  if (IsOpen())
    ::CloseHandle(AsHandle(handle_));
  handle_ = kClosed;
}

std::string TemporaryFolder() {
  char buffer[MAX_PATH + 1] = {};
  DWORD length = ::GetTempPathA(sizeof buffer, buffer);
  return NormalFolder(length > 0 && length < sizeof buffer ? std::string(buffer, length) : ".");
}

}  // namespace platform
