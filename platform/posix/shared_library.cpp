#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr)
    ::dlclose(handle_);
}

bool SharedLibrary::Load(const std::string& fileName) {
  // A bare file name, without a separator, makes the loader search only the
  // library paths; a name with one would be opened as a path.
  if (handle_ != nullptr || fileName.empty() || fileName.find('/') != std::string::npos)
    return false;
  handle_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void* SharedLibrary::Find(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace platform
