// The certificates of the signature in a PE certificate table, read from
// the table's bytes as they come. Each certificate found must be a DER
// sequence copied out of the table: the certificates follow one another in
// it, none overlaps the next, and none reaches past its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/signature_certificates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> table(data, data + size);
  const std::vector<pack::DerBytes> certificates = pack::SignatureCertificates(table);
  auto from = table.begin();
  for (const pack::DerBytes& certificate : certificates) {
    if (certificate.size() < 2 || certificate[0] != 0x30)
      __builtin_trap();
    auto found = std::search(from, table.end(), certificate.begin(), certificate.end());
    if (found == table.end())
      __builtin_trap();
    from = found + static_cast<std::ptrdiff_t>(certificate.size());
  }
  // Each certificate becomes one PEM block.
  const std::string pem = pack::CertificatesAsPem(certificates);
  size_t blocks = 0;
  for (size_t at = pem.find("-----BEGIN CERTIFICATE-----\n"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----\n", at + 1)) {
    ++blocks;
  }
  if (blocks != certificates.size())
    __builtin_trap();
  return 0;
}
