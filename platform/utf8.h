#pragma once

#include <string>
#include <string_view>

// UTF-8, the encoding of every name, path and text inside the updater and
// its tools, whatever the system underneath uses.
namespace platform {

// The code point that starts at `*at` in `text`, with `*at` moved past it.
// False, `*at` unchanged, where the bytes there are not a well-formed UTF-8
// sequence: a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate (U+D800 to U+DFFF) or a value above U+10FFFF.
bool NextCodePoint(std::string_view text, size_t* at, char32_t* codePoint);

// True when every byte of `text` belongs to a well-formed UTF-8 sequence.
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of `codePoint` (which must be a Unicode scalar
// value) to `text`.
void AppendUtf8(std::string* text, char32_t codePoint);

// Text in Windows code page 1252 (the Western European "ANSI" code page)
// made UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the C1 controls of the same value, as Windows
// itself maps them.
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace platform
