#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reading and rewriting the resource directory of a Windows PE executable
// with nothing but file access, so that updaters for Windows can be stamped
// on any build machine.
namespace pack {

// A resource type or name: a number, or a UTF-16 name. Windows stores names
// in upper case because its lookups upper-case the name they are given.
struct ResourceKey {
  bool isName = false;
  uint32_t id = 0;
  std::u16string name;

  static ResourceKey Number(uint32_t id);
  // Upper-cases ASCII letters, as the system's lookup does.
  static ResourceKey Name(const std::string& asciiName);
  std::string Describe() const;  // "132" or "SETTINGS"
};

bool operator==(const ResourceKey& a, const ResourceKey& b);
// Directory order: names (by upper-cased UTF-16 units) before numbers.
bool operator<(const ResourceKey& a, const ResourceKey& b);

// One resource leaf with where its bytes are: `bytes` when `sourcePath` is
// empty, otherwise `size` bytes at `sourceOffset` in `sourcePath`.
struct PeResource {
  ResourceKey type;
  ResourceKey name;
  uint32_t language = 0;
  uint32_t codePage = 0;
  std::string sourcePath;
  uint64_t sourceOffset = 0;
  uint64_t size = 0;
  std::vector<unsigned char> bytes;
};

// True if the file starts like a PE image ("MZ" and a "PE\0\0" header).
bool LooksLikePe(const std::string& path);

// Lists the resources of a PE file, each pointing at its bytes in the file.
bool ReadPeResources(const std::string& path, std::vector<PeResource>* resources,
                     std::string* error);

// The certificate table of a PE file (where an Authenticode signature
// lives), as it stands in the file; empty if the file has none.
bool ReadPeCertificateTable(const std::string& path, std::vector<unsigned char>* table,
                            std::string* error);

// Writes `outPath`: the PE file `stubPath` with its resource directory
// replaced by one that holds exactly `resources`, laid out in a section of
// its own at the end of the image, its data right after the other
// sections'; a COFF symbol table that followed them moves behind it. A
// section that held only the old directory is reused when it is the last
// one. Headers (section count, image size, data directory, symbol table,
// checksum) are brought up to date. An Authenticode signature cannot
// survive the change: it is removed and `notes` says so.
// The output appears only when complete; `outPath` may equal `stubPath`.
bool WritePeWithResources(const std::string& stubPath, const std::string& outPath,
                          const std::vector<PeResource>& resources, std::vector<std::string>* notes,
                          std::string* error);

// The PE checksum of a whole file (the field itself counted as zero).
uint32_t ComputePeChecksum(const std::string& path, uint64_t checksumOffset, bool* ok);

}  // namespace pack
