#include "discovery/validator.h"

#include "discovery/marker_file.h"
#include "package/staging_layout.h"
#include "platform/byte_order.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path.h"

namespace {

// Under this required version an installation is recognised by its program
// file alone, and the program file stands for this version code.
constexpr uint16_t kProgramFileVersion = 17;
constexpr uint16_t kLowestVersion = 1;
constexpr uint16_t kHighestVersion = 26;

// Only the start of the configuration file is read; the version code is a
// little-endian 16-bit word near its end.
constexpr size_t kHeaderSize = 40;
constexpr size_t kVersionOffset = 36;

bool MarkerPresent(const std::string& folder, std::initializer_list<std::string_view> names) {
  platform::FileStream stream;
  return OpenMarker(folder, names, &stream);
}

}  // namespace

uint16_t ValidateInstallation(const std::string& folder, uint16_t requiredVersion) {
  const std::string installation = platform::NormalFolder(folder);

  if (requiredVersion == kProgramFileVersion) {
    return MarkerPresent(installation, {"quillmar4.exe"}) ? kProgramFileVersion : kNoInstallation;
  }

  unsigned char header[kHeaderSize];
  size_t got = 0;
  {
    // The fallback copy is read only when the configuration file cannot be
    // opened at all, never because it is too short.
    platform::FileStream configuration;
    if (!OpenMarker(installation, {"system", "system.configuration"}, &configuration) &&
        !OpenMarker(installation, {"system", "system.configuration-new"}, &configuration)) {
      return kNoInstallation;
    }
    got = configuration.Read(header, kHeaderSize);
  }
  if (got < kHeaderSize)
    return kNoInstallation;

  if (!MarkerPresent(installation, {"data", "Sorrelmead.mdb"}))
    return kNoInstallation;

  uint16_t version = platform::LoadU16(header + kVersionOffset);
  if (version < kLowestVersion || version > kHighestVersion)
    return kNoInstallation;
  return version;
}

bool HoldsInterruptedUpdate(const std::string& folder) {
  const std::string journal = StagingLayoutFor(platform::NormalFolder(folder)).journal;
  return platform::GetPathKind(journal) == platform::PathKind::kFile;
}

uint16_t ValidateInstallationForUpdate(const std::string& folder, uint16_t requiredVersion) {
  const uint16_t version = ValidateInstallation(folder, requiredVersion);
  if (version != requiredVersion && HoldsInterruptedUpdate(folder))
    return requiredVersion;
  return version;
}
