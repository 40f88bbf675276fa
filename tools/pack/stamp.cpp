/*
 * Writes an updater executable with resources added, in the form that suits its platform.
 * StampUpdater refuses duplicates, lets DetectStubKind judge the stub by its contents, then has
 * StampWindows rebuild the PE resource directory or hands the list to WriteResourceTrailer for an
 * ELF file. A stub of neither kind is refused with a message that tells why. PackageStampResources
 * makes such a list from the package's three files, naming them by path instead of loading them.
 */
#include "tools/pack/stamp.h"

#include <cstring>
#include <filesystem>

#include "package/package_resources.h"
#include "package/settings_record.h"
#include "platform/ascii_case.h"
#include "platform/file_stream.h"
#include "platform/resource_trailer.h"
#include "platform/tool_files.h"
#include "tools/pack/pe_resources.h"

namespace pack {
namespace {

// WritePeWithResources writes exactly the list it is given, so the stub's other resources have to
// be carried over here or they would be lost. They still point at their bytes in the stub.
bool StampWindows(const std::string& stubPath, const std::string& outPath,
                  const std::vector<StampResource>& resources, std::string* error,
                  std::vector<std::string>* notes) {
  std::vector<PeResource> kept;
  if (!ReadPeResources(stubPath, &kept, error))
    return false;

  // Every language of a resource being stamped goes, so that no older
  // package can be found in its place.
  std::vector<PeResource> result;
  for (PeResource& resource : kept) {
    bool replaced = false;
    for (const StampResource& stamp : resources) {
      // Name upper-cases the stamp's type, so "Settings" also matches a stored "SETTINGS".
      if (resource.type == ResourceKey::Name(stamp.type) &&
          resource.name == ResourceKey::Number(stamp.id)) {
        replaced = true;
      }
    }
    if (!replaced)
      result.push_back(std::move(resource));
  }
  for (const StampResource& stamp : resources) {
    PeResource resource;
    resource.type = ResourceKey::Name(stamp.type);
    resource.name = ResourceKey::Number(stamp.id);
    resource.language = kPackageResourceLanguage;
    if (stamp.sourcePath.empty()) {
      resource.bytes = stamp.bytes;
      resource.size = stamp.bytes.size();
    } else {
      // Only the size is taken now and the contents are left to the writer, so the file must stay
      // unchanged until stamping is done.
      std::error_code failure;
      resource.sourcePath = stamp.sourcePath;
      resource.size = std::filesystem::file_size(stamp.sourcePath, failure);
      if (failure) {
        *error = "cannot read '" + stamp.sourcePath + "': " + failure.message();
        return false;
      }
    }
    result.push_back(std::move(resource));
  }
  return WritePeWithResources(stubPath, outPath, result, notes, error);
}

}  // namespace

std::vector<StampResource> PackageStampResources(const PackageOutputPaths& files) {
  std::vector<StampResource> resources(3);
  resources[0].type = kSettingsResourceType;
  resources[0].id = kSettingsResourceId;
  resources[0].sourcePath = files.settingsPath;
  resources[1].type = kFileStructureResourceTypeStored;
  resources[1].id = kFileStructureResourceId;
  resources[1].sourcePath = files.tablePath;
  resources[2].type = kPayloadResourceTypeStored;
  resources[2].id = kPayloadResourceId;
  resources[2].sourcePath = files.payloadPath;
  return resources;
}

// "MZ" alone also begins plain DOS programs, hence the second look by LooksLikePe. A file that
// cannot be opened or has fewer than four bytes is kUnknown too; StampUpdater works out the
// reason.
StubKind DetectStubKind(const std::string& path) {
  platform::FileStream in;
  char magic[4] = {};
  if (!platform::OpenInputFile(path, &in, nullptr) || in.Read(magic, sizeof magic) != sizeof magic)
    return StubKind::kUnknown;
  // The literal is in two parts because a hex escape takes in every hex digit after it, and the E
  // of "ELF" is one.
  if (std::memcmp(magic,
                  "\x7f"
                  "ELF",
                  4) == 0)
    return StubKind::kLinux;
  if (magic[0] == 'M' && magic[1] == 'Z' && LooksLikePe(path))
    return StubKind::kWindows;
  return StubKind::kUnknown;
}

bool StampUpdater(const std::string& stubPath, const std::string& outPath,
                  const std::vector<StampResource>& resources, std::string* error,
                  std::vector<std::string>* notes) {
  // Lets the code below write to `*error` even when the caller passed null.
  std::string ignored;
  if (error == nullptr)
    error = &ignored;
  // Case is ignored because types differing only in case become one PE name: "Data" 5 and "DATA" 5
  // would collide. Comparing addresses keeps an entry from matching itself.
  for (const StampResource& resource : resources) {
    for (const StampResource& other : resources) {
      if (&resource != &other && resource.id == other.id &&
          platform::EqualsIgnoringCase(resource.type, other.type)) {
        *error =
            "resource " + resource.type + " " + std::to_string(resource.id) + " is given twice";
        return false;
      }
    }
  }
  switch (DetectStubKind(stubPath)) {
    case StubKind::kWindows:
      return StampWindows(stubPath, outPath, resources, error, notes);
    case StubKind::kLinux: {
      std::vector<platform::TrailerResource> trailer;
      for (const StampResource& resource : resources) {
        platform::TrailerResource item;
        item.type = resource.type;
        item.id = resource.id;
        item.sourcePath = resource.sourcePath;
        item.bytes = resource.bytes;
        trailer.push_back(std::move(item));
      }
      platform::OsError failure;
      if (platform::WriteResourceTrailer(stubPath, outPath, trailer, &failure))
        return true;
      *error = failure.Describe();
      return false;
    }
    case StubKind::kUnknown:
      break;
  }
  // The stub is already refused at this point; what follows only picks the message, trying a
  // missing file first, then an unreadable one, then a damaged PE.
  platform::FileStream in;
  platform::OsError opening;
  char magic[2] = {};
  std::vector<PeResource> ignoredResources;
  std::error_code failure;
  if (!std::filesystem::exists(stubPath, failure)) {
    *error = "'" + stubPath + "' does not exist";
  } else if (!platform::OpenInputFile(stubPath, &in, &opening)) {
    *error = opening.Describe();
  } else if (in.Read(magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z' &&
             !ReadPeResources(stubPath, &ignoredResources, error)) {
    // A damaged Windows executable: the reader's message says what is wrong.
  } else {
    *error = "'" + stubPath + "' is neither a Windows nor a Linux updater executable";
  }
  return false;
}

}  // namespace pack
