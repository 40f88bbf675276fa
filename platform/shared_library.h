#pragma once

#include <string>

namespace platform {

// A shared library loaded while the program runs, for an optional faster
// implementation that the program does without where the library is not
// installed. The library is looked up only where the system's loader keeps
// libraries, never by a path. Linux only: the Windows updater carries
// everything it uses.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library by its file name ("libexample.so.2"); false if it is
  // not there or cannot be loaded.
  bool Load(const std::string& fileName);
  // The address of the function `name`, or nullptr.
  void* Find(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
