#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// A resource found in the executable: its size and where its bytes are.
struct ResourceRef {
  uint64_t size = 0;
  // Windows: the bytes in the loaded image (valid while the module is loaded).
  const unsigned char* memory = nullptr;
  // Where the bytes begin in the executable file; on Windows 0 where they
  // lie in no section's data in the file.
  uint64_t fileOffset = 0;
};

// Looks up the resource with a numeric id and a type name (type names match
// without regard to case) in the executable that lookups read: the running
// one, unless SetResourceModule chose another. False if there is none; a
// missing or damaged Linux resource trailer is the same as no resource.
bool LookupResource(int id, const std::string& typeName, ResourceRef* out);

// Hands the resource's bytes to `sink` in pieces of at most 1 MiB read from
// the executable's file, so that memory does not grow with the resource.
// Windows reads the file only when the system proves it to be the very file
// of the loaded image (one put in its place since is not read), and
// otherwise hands over the bytes of the image in one piece. False if
// reading failed or the sink returned false.
bool ReadResource(const ResourceRef& ref,
                  const std::function<bool(const unsigned char* data, size_t size)>& sink);

// Makes later lookups read the executable at `path` (tests, the packer's
// inspection); an empty path goes back to the running executable. False if
// the file cannot be loaded.
bool SetResourceModule(const std::string& path);

// The full path of the running executable.
std::string ExecutablePath();

// The system's number of the running process.
int ProcessId();

}  // namespace platform
