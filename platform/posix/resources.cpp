/*
 * Finds resources through the trailer at the end of a module file and streams their bytes to a
 * callback. The module is the running executable unless SetResourceModule names another, and its
 * directory is read once, when first needed. One mutex guards this shared state. LookupResource
 * hands out only an offset, which ReadResource applies to the module set at that moment, so a
 * reference is good only until the module changes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/resource_trailer.h"
#include "platform/resources.h"

namespace platform {
namespace {

// The module whose trailer lookups read, and its directory once read.
struct Module {
  std::string path;
  bool loaded = false;
  TrailerDirectory directory;
};

std::mutex moduleLock;
Module module;

// The caller holds moduleLock. A module without a usable trailer counts as loaded too, with no
// entries, so it is not parsed again at each lookup.
void LoadDirectory() {
  if (module.loaded)
    return;
  if (module.path.empty())
    module.path = ExecutablePath();
  ReadResourceTrailer(module.path, &module.directory);
  module.loaded = true;
}

}  // namespace

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0)
    return std::string();
  // readlink writes no terminating null, so the returned length sets the end.
  return std::string(buffer.data(), static_cast<size_t>(length));
}

int ProcessId() {
  return static_cast<int>(::getpid());
}

bool SetResourceModule(const std::string& path) {
  std::lock_guard<std::mutex> guard(moduleLock);
  module = Module();
  module.path = path;
  if (path.empty())
    return true;
  if (::access(path.c_str(), R_OK) != 0) {
    // With the path empty again, the next lookup falls back to the running executable.
    module.path.clear();
    return false;
  }
  return true;
}

bool LookupResource(int id, const std::string& typeName, ResourceRef* out) {
  std::lock_guard<std::mutex> guard(moduleLock);
  LoadDirectory();
  for (const TrailerEntry& entry : module.directory.entries) {
    if (static_cast<int64_t>(entry.id) == id && EqualsIgnoringCase(entry.type, typeName)) {
      out->size = entry.size;
      out->memory = nullptr;
      out->fileOffset = entry.offset;
      return true;
    }
  }
  return false;
}

bool ReadResource(const ResourceRef& ref,
                  const std::function<bool(const unsigned char* data, size_t size)>& sink) {
  if (ref.memory != nullptr)
    return sink(ref.memory, static_cast<size_t>(ref.size));
  std::string path;
  {
    std::lock_guard<std::mutex> guard(moduleLock);
    LoadDirectory();
    // Copied under the lock, so that the file is read and the sink runs without holding it.
    path = module.path;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  static constexpr size_t kChunk = 1 << 20;
  std::vector<unsigned char> buffer(static_cast<size_t>(std::min<uint64_t>(ref.size, kChunk)));
  uint64_t done = 0;
  bool ok = true;
  while (ok && done < ref.size) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(ref.size - done, kChunk));
    ssize_t got = ::pread(fd, buffer.data(), step, static_cast<off_t>(ref.fileOffset + done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      // The file ended before ref.size bytes; pread sets no errno for that.
      if (got == 0)
        errno = EIO;
      ok = false;
      break;
    }
    ok = sink(buffer.data(), static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace platform
