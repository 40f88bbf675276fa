#include <windows.h>

#include <mutex>

#include "platform/resources.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

std::mutex moduleLock;
HMODULE module = nullptr;  // nullptr: the running executable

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
  if (path.empty())
    return true;
  // Loaded as data only: nothing of the file runs.
  module = ::LoadLibraryExW(SystemPath(path).c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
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
  return out->memory != nullptr || size == 0;
}

bool ReadResource(const ResourceRef& ref,
                  const std::function<bool(const unsigned char* data, size_t size)>& sink) {
  if (ref.size == 0)
    return true;
  if (ref.memory == nullptr)
    return false;
  return sink(ref.memory, static_cast<size_t>(ref.size));
}

}  // namespace platform
