#pragma once

#include <string>
#include <vector>

// The certificates that an Authenticode signature carries, read out of a PE
// certificate table, so that the signature can be checked against its own
// signer where this machine knows no root for it.
namespace pack {

using DerBytes = std::vector<unsigned char>;

// The DER certificates of the first PKCS#7 signature in `table` (a PE
// certificate table, as ReadPeCertificateTable gives it), in the order the
// signature lists them. Empty if there is none or it cannot be read; every
// length is checked against the bytes that are there.
std::vector<DerBytes> SignatureCertificates(const std::vector<unsigned char>& table);

// DER certificates as PEM text, one "CERTIFICATE" block each.
std::string CertificatesAsPem(const std::vector<DerBytes>& certificates);

}  // namespace pack
