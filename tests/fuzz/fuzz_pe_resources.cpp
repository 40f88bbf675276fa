// A Windows executable as the packer reads it for inspect and verify: its
// headers, its resource directory walked to every leaf, its certificate
// table, and the certificates of the signature in that table. Whatever the
// file says, everything read must lie inside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_files.h"
#include "tools/pack/pe_resources.h"
#include "tools/pack/signature_certificates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzFolder() + "/updater.exe";
  if (!WriteFuzzFile(path, data, size))
    return 0;
  const bool looksLikePe = pack::LooksLikePe(path);

  std::vector<pack::PeResource> resources;
  std::string error;
  const bool resourcesRead = pack::ReadPeResources(path, &resources, &error);
  // A file that is not taken for a PE image has no resources and no
  // certificate table to read; a failure always says why.
  if (resourcesRead && !looksLikePe)
    __builtin_trap();
  if (!resourcesRead && error.empty())
    __builtin_trap();
  for (const pack::PeResource& resource : resources) {
    if (resource.sourcePath != path || resource.sourceOffset > size ||
        resource.size > size - resource.sourceOffset) {
      __builtin_trap();
    }
  }

  std::vector<unsigned char> table;
  error.clear();
  const bool tableRead = pack::ReadPeCertificateTable(path, &table, &error);
  if ((tableRead && !looksLikePe) || table.size() > size)
    __builtin_trap();
  if (!tableRead && error.empty())
    __builtin_trap();

  // The certificates are pieces of the table, in the order they lie there.
  std::vector<pack::DerBytes> certificates = pack::SignatureCertificates(table);
  size_t total = 0;
  for (const pack::DerBytes& certificate : certificates) {
    total += certificate.size();
    if (certificate.size() < 2 || certificate[0] != 0x30 || total > table.size())
      __builtin_trap();
  }
  return 0;
}
