#include "tools/pack/signature_certificates.h"

#include <cstdint>

#include "platform/byte_order.h"

namespace pack {
namespace {

using platform::LoadU16;
using platform::LoadU32;

constexpr uint16_t kPkcsSignedData = 0x0002;  // WIN_CERTIFICATE type of Authenticode
constexpr size_t kWinCertificateHeader = 8;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kContextZero = 0xA0;  // [0], constructed

// One DER element inside a byte range: where its contents start and end.
struct Element {
  unsigned char tag = 0;
  size_t start = 0;     // of the whole element
  size_t contents = 0;  // of its contents
  size_t end = 0;       // one past its last byte
};

// Reads the element at `at`, which must end by `limit`. Definite lengths
// only, as DER has them.
bool ReadElement(const std::vector<unsigned char>& bytes, size_t at, size_t limit, Element* out) {
  if (at + 2 > limit)
    return false;
  out->start = at;
  out->tag = bytes[at];
  size_t length = bytes[at + 1];
  size_t position = at + 2;
  if (length & 0x80) {
    size_t count = length & 0x7F;
    if (count == 0 || count > 4 || position + count > limit)
      return false;
    length = 0;
    for (size_t i = 0; i < count; ++i)
      length = length << 8 | bytes[position + i];
    position += count;
  }
  if (length > limit - position)
    return false;
  out->contents = position;
  out->end = position + length;
  return true;
}

// The certificates of one PKCS#7 ContentInfo holding SignedData.
std::vector<DerBytes> CertificatesOfSignedData(const std::vector<unsigned char>& bytes, size_t from,
                                               size_t to) {
  std::vector<DerBytes> certificates;
  Element contentInfo, type, explicitContent, signedData, field;
  if (!ReadElement(bytes, from, to, &contentInfo) || contentInfo.tag != kSequence ||
      !ReadElement(bytes, contentInfo.contents, contentInfo.end, &type) ||
      !ReadElement(bytes, type.end, contentInfo.end, &explicitContent) ||
      explicitContent.tag != kContextZero ||
      !ReadElement(bytes, explicitContent.contents, explicitContent.end, &signedData) ||
      signedData.tag != kSequence) {
    return certificates;
  }
  // version, digest algorithms, the signed content; then the certificates,
  // marked [0], where the signature carries any.
  size_t at = signedData.contents;
  for (int skipped = 0; skipped < 3; ++skipped) {
    if (!ReadElement(bytes, at, signedData.end, &field))
      return certificates;
    at = field.end;
  }
  if (!ReadElement(bytes, at, signedData.end, &field) || field.tag != kContextZero)
    return certificates;
  Element certificate;
  for (at = field.contents; at < field.end; at = certificate.end) {
    if (!ReadElement(bytes, at, field.end, &certificate))
      return {};
    if (certificate.tag == kSequence) {
      certificates.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(certificate.start),
                                bytes.begin() + static_cast<std::ptrdiff_t>(certificate.end));
    }
  }
  return certificates;
}

}  // namespace

std::vector<DerBytes> SignatureCertificates(const std::vector<unsigned char>& table) {
  // WIN_CERTIFICATE entries: length (header included), revision, type, then
  // the data; each entry starts on an 8-byte boundary.
  size_t at = 0;
  while (at + kWinCertificateHeader <= table.size()) {
    uint32_t length = LoadU32(table.data() + at);
    uint16_t type = LoadU16(table.data() + at + 6);
    if (length < kWinCertificateHeader || length > table.size() - at)
      break;
    if (type == kPkcsSignedData)
      return CertificatesOfSignedData(table, at + kWinCertificateHeader, at + length);
    at += (static_cast<size_t>(length) + 7) / 8 * 8;
  }
  return {};
}

std::string CertificatesAsPem(const std::vector<DerBytes>& certificates) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string pem;
  for (const DerBytes& der : certificates) {
    std::string base64;
    for (size_t i = 0; i < der.size(); i += 3) {
      uint32_t group = static_cast<uint32_t>(der[i]) << 16;
      if (i + 1 < der.size())
        group |= static_cast<uint32_t>(der[i + 1]) << 8;
      if (i + 2 < der.size())
        group |= der[i + 2];
      base64 += kAlphabet[group >> 18 & 63];
      base64 += kAlphabet[group >> 12 & 63];
      base64 += i + 1 < der.size() ? kAlphabet[group >> 6 & 63] : '=';
      base64 += i + 2 < der.size() ? kAlphabet[group & 63] : '=';
    }
    pem += "-----BEGIN CERTIFICATE-----\n";
    for (size_t i = 0; i < base64.size(); i += 64)
      pem += base64.substr(i, 64) + "\n";
    pem += "-----END CERTIFICATE-----\n";
  }
  return pem;
}

}  // namespace pack
