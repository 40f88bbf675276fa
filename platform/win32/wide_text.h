#pragma once

#include <string>
#include <string_view>

// The Win32 boundary: inside, every name, path and text is UTF-8; the wide
// ("W") functions take and give UTF-16.
namespace platform {

// UTF-8 made UTF-16. Bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-16 made UTF-8. A lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view wide);

}  // namespace platform
