/*
 * Opens a file by its path and hands back the handle only if the system confirms it is the same
 * file that is mapped at `base`, so a path that leads elsewhere is refused.
 */
#include "platform/win32/image_file.h"

#include "platform/win32/system_path.h"
#include "platform/win32/unique_handle.h"

namespace platform {

HANDLE OpenImageFile(const std::string& path, const unsigned char* base, ImageFileSharing sharing) {
  using SameFiles = LONG(NTAPI*)(PVOID, PVOID);
  const auto same = reinterpret_cast<SameFiles>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtAreMappedFilesTheSame")));
  if (same == nullptr || path.empty())
    return INVALID_HANDLE_VALUE;
  // Writing is shared in neither case: the open fails while a writer has the file, and none can
  // open it while the handle is held.
  const DWORD share = sharing == ImageFileSharing::kReadersAndRenames
                          ? FILE_SHARE_READ | FILE_SHARE_DELETE
                          : FILE_SHARE_READ;
  UniqueHandle file(::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, share, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file)
    return INVALID_HANDLE_VALUE;
  UniqueHandle mapping(::CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping)
    return INVALID_HANDLE_VALUE;
  // One byte will do, as the files behind the two addresses are compared, not their contents.
  void* view = ::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 1);
  if (view == nullptr)
    return INVALID_HANDLE_VALUE;
  const LONG status = same(const_cast<unsigned char*>(base), view);
  ::UnmapViewOfFile(view);
  // On a match the caller owns the handle and must close it.
  return status == 0 ? file.Release() : INVALID_HANDLE_VALUE;
}

}  // namespace platform
