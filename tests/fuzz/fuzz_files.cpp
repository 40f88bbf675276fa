/*
 * Gives fuzz targets a scratch folder named after the process and a way to put their input into a
 * file.
 */
#include "tests/fuzz/fuzz_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

const std::string& FuzzFolder() {
  static const std::string folder = [] {
    const char* temp = std::getenv("TMPDIR");
    std::string path =
        std::string(temp != nullptr ? temp : "/tmp") + "/quill-fuzz-" + std::to_string(::getpid());
    platform::CreateFolder(path);
    return path;
  }();
  return folder;
}

bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return false;
  bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // Closing comes first, so that it happens even after a short write; its own failure counts too.
  return std::fclose(file) == 0 && written;
}
