/*
 * Renames through an open handle by filling a FILE_RENAME_INFO, whose last field runs on into the
 * new name.
 */
#include "platform/win32/rename_entry.h"

#include <cwchar>
#include <vector>

#include "platform/win32/system_path.h"

namespace platform {

bool RenameEntry(HANDLE entry, const std::string& to) {
  const std::wstring name = SystemPath(to);
  // The rename record ends in the new name, of the length it gives.
  std::vector<unsigned char> record(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
  // With FALSE the call fails if the new name is already taken.
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  // Counted in bytes without the terminator: 10 wide characters give 20.
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::wmemcpy(rename->FileName, name.c_str(), name.size());
  return ::SetFileInformationByHandle(entry, FileRenameInfo, rename,
                                      static_cast<DWORD>(record.size())) != 0;
}

}  // namespace platform
