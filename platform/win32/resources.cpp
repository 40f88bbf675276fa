#include <windows.h>

#include <mutex>

#include "platform/resources.h"

namespace platform {
namespace {

std::mutex moduleLock;
HMODULE module = nullptr;  // nullptr: the running executable

}  // namespace

std::string ExecutablePath() {
  char buffer[MAX_PATH * 4];
  DWORD length = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return length != 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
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
  module = ::LoadLibraryExA(path.c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  return module != nullptr;
}

bool LookupResource(int id, const std::string& typeName, ResourceRef* out) {
  std::lock_guard<std::mutex> guard(moduleLock);
  HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), typeName.c_str());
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
