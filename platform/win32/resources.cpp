#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/resources.h"
#include "platform/win32/image_file.h"
#include "platform/win32/system_path.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// The largest piece read from the file at a time.
constexpr DWORD kPieceSize = 1 << 20;

std::mutex moduleLock;
HMODULE module = nullptr;  // nullptr: the running executable
std::string modulePath;    // the file of `module`, when it is not

// Where the image of `loaded` starts in memory. A module loaded as data
// carries flags in the low bits of its handle: 1 for one mapped as the flat
// file, 2 for one mapped as an image.
const unsigned char* ImageBase(HMODULE loaded, bool* flat) {
  if (loaded == nullptr)
    loaded = ::GetModuleHandleW(nullptr);
  const uintptr_t handle = reinterpret_cast<uintptr_t>(loaded);
  *flat = (handle & 1) != 0;
  return reinterpret_cast<const unsigned char*>(handle & ~static_cast<uintptr_t>(3));
}

// Where the `size` bytes at `at` in the image that starts at `base` lie in
// its file: within one section's data in the file, or 0 if they do not.
uint64_t FileOffsetOf(const unsigned char* base, bool flat, const unsigned char* at,
                      uint64_t size) {
  const uint64_t address = static_cast<uint64_t>(at - base);
  if (flat)
    return address;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
  for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
    const uint64_t start = section->VirtualAddress;
    if (address >= start && address + size <= start + section->SizeOfRawData &&
        section->PointerToRawData != 0) {
      return section->PointerToRawData + (address - start);
    }
  }
  return 0;
}

// Hands the resource's bytes to `sink` in pieces read from `file`.
bool ReadPieces(HANDLE file, const ResourceRef& ref,
                const std::function<bool(const unsigned char* data, size_t size)>& sink) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(ref.fileOffset);
  if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
    return false;
  std::vector<unsigned char> piece(static_cast<size_t>(std::min<uint64_t>(ref.size, kPieceSize)));
  for (uint64_t left = ref.size; left > 0;) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(left, kPieceSize));
    DWORD got = 0;
    if (!::ReadFile(file, piece.data(), want, &got, nullptr))
      return false;
    if (got == 0) {
      ::SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    if (!sink(piece.data(), got))
      return false;
    left -= got;
  }
  return true;
}

}  // namespace

std::string ExecutablePath() {
  std::wstring buffer(32768, L'\0');
  DWORD length = ::GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size())
    return std::string();
  buffer.resize(length);
  // A program started by a long path is named in the "\\?\" form.
  if (buffer.compare(0, 8, L"\\\\?\\UNC\\") == 0)
    return Narrow(L"\\\\" + buffer.substr(8));
  if (buffer.compare(0, 4, L"\\\\?\\") == 0)
    return Narrow(buffer.substr(4));
  return Narrow(buffer);
}

int ProcessId() {
  return static_cast<int>(::GetCurrentProcessId());
}

bool SetResourceModule(const std::string& path) {
  std::lock_guard<std::mutex> guard(moduleLock);
  if (module != nullptr) {
    ::FreeLibrary(module);
    module = nullptr;
  }
  modulePath.clear();
  if (path.empty())
    return true;
  // Loaded as data only: nothing of the file runs.
  module = ::LoadLibraryExW(SystemPath(path).c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module != nullptr)
    modulePath = path;
  return module != nullptr;
}

bool LookupResource(int id, const std::string& typeName, ResourceRef* out) {
  std::lock_guard<std::mutex> guard(moduleLock);
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), Widen(typeName).c_str());
  if (found == nullptr)
    return false;
  DWORD size = ::SizeofResource(module, found);
  HGLOBAL loaded = ::LoadResource(module, found);
  if (loaded == nullptr)
    return false;
  out->size = size;
  out->memory = static_cast<const unsigned char*>(::LockResource(loaded));
  out->fileOffset = 0;
  if (out->memory == nullptr)
    return size == 0;
  bool flat = false;
  const unsigned char* base = ImageBase(module, &flat);
  out->fileOffset = FileOffsetOf(base, flat, out->memory, size);
  return true;
}

bool ReadResource(const ResourceRef& ref,
                  const std::function<bool(const unsigned char* data, size_t size)>& sink) {
  if (ref.size == 0)
    return true;
  if (ref.memory == nullptr)
    return false;
  // Read from the file, the resource's pages in the image are never
  // touched, and memory stays the same however large the package is.
  // Where the file cannot be proven to be the image's own, the bytes come
  // from the image, where they stand since it was loaded.
  HANDLE opened = INVALID_HANDLE_VALUE;
  if (ref.fileOffset != 0) {
    std::string path;
    HMODULE loaded = nullptr;
    {
      std::lock_guard<std::mutex> guard(moduleLock);
      loaded = module;
      path = module == nullptr ? ExecutablePath() : modulePath;
    }
    bool flat = false;
    opened = OpenImageFile(path, ImageBase(loaded, &flat), ImageFileSharing::kReadersAndRenames);
  }
  UniqueHandle file(opened);
  if (file)
    return ReadPieces(file.Get(), ref, sink);
  return sink(ref.memory, static_cast<size_t>(ref.size));
}

}  // namespace platform
