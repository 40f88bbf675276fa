#pragma once

#include <string>
#include <string_view>

// Texts that packages carry (names in the file-structure table, the
// settings record's title, author and removal list) are UTF-8 in packages
// made by this packer. Older packages hold them in the ANSI code page of
// the machine that made them, as the narrow Windows functions took and gave
// them.
namespace platform {

// Text in the ANSI code page made UTF-8: on Windows the system's own ANSI
// code page, which is what the narrow functions used to make of it; on
// Linux, which has no such code page, Windows code page 1252, the one
// Western European packages were made in.
std::string AnsiToUtf8(std::string_view text);

// A text from a package whose format does not say its encoding: kept as it
// is when it is well-formed UTF-8 (ASCII, and everything this packer ever
// wrote), read as the ANSI code page otherwise. A text in code page 1252
// with letters beyond ASCII is almost never well-formed UTF-8: an accented
// letter is one byte there, and one byte from 0x80 up never is.
std::string LegacyPackageText(std::string_view text);

}  // namespace platform
