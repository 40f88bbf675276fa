#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "package/settings_record.h"
#include "platform/os_error.h"

// Reading a package back: out of an updater (Windows or Linux) or from the
// three resource files, for the packer's inspect and verify commands.
namespace pack {

// The file names that `build` gives the three resources in a folder.
inline constexpr const char kSettingsFileName[] = "settings.bin";
inline constexpr const char kTableFileName[] = "filestructure.gz";
inline constexpr const char kPayloadFileName[] = "compressedbinary.gz";

// Where one resource's bytes are.
struct ResourceLocation {
  bool present = false;
  std::string path;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct PackageLocation {
  std::string description;  // "Windows updater", "Linux updater", "resource folder"
  // How deeply the package's folders may nest for the updater that carries
  // it; resources in a folder may go into either, so they take the smaller.
  size_t deepestFolder = 0;
  ResourceLocation settings;
  ResourceLocation table;
  ResourceLocation payload;
};

// Finds the three resources in `path`: a Windows or Linux updater, or a
// folder holding the files that `build` writes. False with `error` set if
// `path` is none of these.
bool LocatePackage(const std::string& path, PackageLocation* location, platform::OsError* error);

// The three resources in files of their own (build's --settings-bin,
// --table-gz and --payload-gz), as they would go into either updater.
PackageLocation LocatePrebuilt(const std::string& settingsPath, const std::string& tablePath,
                               const std::string& payloadPath);

// Reads a resource whole (the settings record, or a compressed resource).
bool ReadWhole(const ResourceLocation& resource, std::vector<unsigned char>* bytes,
               platform::OsError* error);

// Decompresses a gzip resource piece by piece into `sink`; false (with
// zlib's message or the OS error in `error`) unless the stream is intact to
// its end, check value and length included, with nothing after it.
bool InflateResource(const ResourceLocation& resource,
                     const std::function<bool(const unsigned char*, size_t)>& sink,
                     platform::OsError* error);

// What inspect shows and verify checks.
struct PackageContents {
  UpdateSettings settings;
  uint64_t settingsSize = 0;
  std::vector<FileRecord> records;
  uint32_t formatTag = 0;
  uint32_t recordCount = 0;
  uint64_t tableGzipBytes = 0;
  uint64_t payloadGzipBytes = 0;
  uint64_t payloadBytes = 0;
  // The decompressed table as it stands, for verify.
  std::vector<unsigned char> table;
};

// Reads the settings and the table (not the payload). False with `error`
// naming the first fault that stops the reading.
bool ReadPackageContents(const PackageLocation& location, PackageContents* contents,
                         platform::OsError* error);

// Checks everything the updater relies on: the settings record's size and
// texts and its removal list, both gzip streams, the table's layout (ids, links, "." and ".."
// first, safe names, sizes) and the payload against the table (one entry per
// file in table order with the right magic, id and size, nothing after the
// last). False with `fault` naming the first fault and where it is
// ("payload", "table record 5 ('A/f')"). `progress`, if given, gets payload
// bytes done and in all.
bool VerifyPackage(const PackageLocation& location, PackageContents* contents,
                   platform::OsError* fault,
                   const std::function<void(uint64_t, uint64_t)>& progress = {});

}  // namespace pack
