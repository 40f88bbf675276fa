#include "platform/append_file.h"
#include "platform/path.h"

#include <windows.h>

#include "platform/faults.h"
#include "platform/win32/link_refusal.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"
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
  //
  // A link or junction in the file's place is never followed: the log an
  // administrator names may lie in a folder others can write, where a
  // planted link would turn the updater's rights on someone else's file.
  // The reparse point itself is opened, found to be one, and refused.
  const bool alone = mode == Mode::kCreateAlone;
  HANDLE file = ::CreateFileW(
      SystemPath(path).c_str(), alone ? GENERIC_WRITE : FILE_APPEND_DATA,
      alone ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      mode == Mode::kOpenOrCreate ? OPEN_ALWAYS : CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    const DWORD error = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                            ? kStoppedOnLink
                            : ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error != 0 ? error : ERROR_ACCESS_DENIED);
    return false;
  }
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
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  return NormalFolder(length > 0 && length <= MAX_PATH ? Narrow(std::wstring_view(buffer, length))
                                                       : std::string("."));
}

}  // namespace platform
