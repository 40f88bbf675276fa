#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/package_writer.h"

// Putting an update package into an updater executable.
namespace pack {

// One resource to put into an updater: its bytes come from `sourcePath`
// (streamed) or, if that is empty, from `bytes`.
struct StampResource {
  std::string type;
  uint32_t id = 0;
  std::string sourcePath;
  std::vector<unsigned char> bytes;
};

// The three package resources as written by WritePackage.
std::vector<StampResource> PackageStampResources(const PackageOutputPaths& files);

enum class StubKind { kUnknown, kWindows, kLinux };

// A Windows PE executable, a Linux ELF executable, or neither.
StubKind DetectStubKind(const std::string& path);

// Writes `outPath`: a copy of the updater `stubPath` that carries
// `resources`. A Windows stub keeps its own resources (dialog, icon,
// manifest, version) and gets the package resources, in language 1033, in
// place of any it had; a Linux stub gets a resource trailer in place of any
// it had. `notes` receives what the user should know (a removed signature).
// On failure returns false, fills `error` and leaves no output file.
bool StampUpdater(const std::string& stubPath, const std::string& outPath,
                  const std::vector<StampResource>& resources, std::string* error,
                  std::vector<std::string>* notes = nullptr);

}  // namespace pack
