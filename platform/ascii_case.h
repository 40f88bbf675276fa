#pragma once

#include <string_view>

// Names compared without regard to letter case: Windows file names, marker
// and folder names that installations copied from Windows keep in mixed
// case, resource type names. Only the ASCII letters are folded, as every
// name compared this way is plain ASCII, and the result does not depend on
// the locale.
namespace platform {

inline char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i]))
      return false;
  }
  return true;
}

// Orders as the C library's strcasecmp does: folded bytes compared as
// unsigned values, a shorter text first. Negative, zero or positive.
inline int CompareIgnoringCase(std::string_view a, std::string_view b) {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    unsigned char x = static_cast<unsigned char>(FoldAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y)
      return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace platform
