/*
 * Decodes, checks and writes UTF-8 one code point at a time. NextCodePoint holds the rules for a
 * well-formed sequence, and IsValidUtf8 runs it until the text ends or a sequence fails.
 * AppendUtf8 goes the other way and checks nothing, so callers must pass scalar values;
 * Cp1252ToUtf8 does, taking each from a byte or its table.
 */
#include "platform/utf8.h"

namespace platform {

bool NextCodePoint(std::string_view text, size_t* at, char32_t* codePoint) {
  const size_t start = *at;
  if (start >= text.size())
    return false;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(start);
  if (lead < 0x80) {
    *codePoint = lead;
    *at = start + 1;
    return true;
  }
  size_t length = 0;
  char32_t value = 0;
  // The smallest value that needs this length; a lower result is an overlong form. C0 80 decodes
  // to 0, below 0x80, and is refused.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return false;
  }
  // Must come before the loop, which reads the continuation bytes unchecked. The subtraction
  // cannot wrap, as start lies inside the text.
  if (text.size() - start < length)
    return false;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(start + i) & 0xC0) != 0x80)
      return false;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (byte(start + i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  *codePoint = value;
  *at = start + length;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  size_t at = 0;
  char32_t codePoint = 0;
  while (at < text.size()) {
    if (!NextCodePoint(text, &at, &codePoint))
      return false;
  }
  return true;
}

void AppendUtf8(std::string* text, char32_t codePoint) {
  if (codePoint < 0x80) {
    *text += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *text += static_cast<char>(0xC0 | (codePoint >> 6));
    *text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    *text += static_cast<char>(0xE0 | (codePoint >> 12));
    *text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *text += static_cast<char>(0xF0 | (codePoint >> 18));
    *text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    *text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view text) {
  // 0x80 to 0x9F, where the code page differs from Latin-1; 0 marks the
  // undefined bytes, which keep their own value.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    char32_t codePoint = byte;
    // 0x80 becomes U+20AC, while 0x81 has a zero entry and stays U+0081, written as C2 81.
    if (byte >= 0x80 && byte < 0xA0 && kHigh[byte - 0x80] != 0)
      codePoint = kHigh[byte - 0x80];
    AppendUtf8(&utf8, codePoint);
  }
  return utf8;
}

}  // namespace platform
