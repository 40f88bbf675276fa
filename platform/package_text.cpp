/*
 * Tests for UTF-8 first, as converting such text again would garble accented letters.
 */
#include "platform/package_text.h"

#include "platform/utf8.h"

std::string platform::LegacyPackageText(std::string_view text) {
  if (IsValidUtf8(text))
    return std::string(text);
  return AnsiToUtf8(text);
}
