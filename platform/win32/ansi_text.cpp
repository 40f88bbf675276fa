/*
 * Turns text in the system's ANSI code page into UTF-8 by way of UTF-16, measuring the length
 * first.
 */
#include <windows.h>

#include "platform/package_text.h"
#include "platform/win32/wide_text.h"

std::string platform::AnsiToUtf8(std::string_view text) {
  // MultiByteToWideChar fails when given a size of zero.
  if (text.empty())
    return std::string();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (length > 0)
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], length);
  return Narrow(wide);
}
