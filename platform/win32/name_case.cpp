/*
 * Upper-cases and compares names by the system's case rules, on the wide text that Widen gives, so
 * letters beyond ASCII are matched too.
 */
#include "platform/name_case.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {

std::string UpperCaseName(std::string_view name) {
  std::wstring wide = Widen(name);
  if (wide.empty())
    return std::string(name);
  // The invariant locale's upper case is the one-to-one mapping that the
  // file system and CompareStringOrdinal use.
  const int length = static_cast<int>(wide.size());
  // One-to-one means the result is as long as the input, so this buffer fits exactly; any other
  // count is taken as failure and the name goes back unchanged.
  std::wstring upper(wide.size(), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, &upper[0],
                      length, nullptr, nullptr, 0) != length) {
    return std::string(name);
  }
  return Narrow(upper);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  const std::wstring wideA = Widen(a);
  const std::wstring wideB = Widen(b);
  return ::CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace platform
