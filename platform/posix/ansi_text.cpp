/*
 * Converts ANSI text to UTF-8, always reading it as Windows-1252.
 */
#include "platform/package_text.h"
#include "platform/utf8.h"

std::string platform::AnsiToUtf8(std::string_view text) {
  return Cp1252ToUtf8(text);
}
