#include "platform/name_case.h"

#include <locale.h>
#include <wctype.h>

#include "platform/ascii_case.h"
#include "platform/utf8.h"

namespace platform {
namespace {

// The C.UTF-8 locale's character classes: all of Unicode's simple case
// mapping, the same on every machine whatever locale the process runs in.
// Made once and never changed; without it only ASCII letters are folded.
locale_t CaseLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char32_t Upper(char32_t codePoint, locale_t locale) {
  // Windows upper-cases UTF-16 units one by one, so letters outside the
  // Basic Multilingual Plane, which take two units, keep their case there.
  if (codePoint >= 0x10000)
    return codePoint;
  if (locale == static_cast<locale_t>(0)) {
    return codePoint >= 'a' && codePoint <= 'z' ? codePoint - ('a' - 'A') : codePoint;
  }
  const auto upper = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(codePoint), locale));
  return upper < 0x10000 ? upper : codePoint;
}

}  // namespace

std::string UpperCaseName(std::string_view name) {
  const locale_t locale = CaseLocale();
  std::string upper;
  upper.reserve(name.size());
  size_t at = 0;
  while (at < name.size()) {
    char32_t codePoint = 0;
    if (NextCodePoint(name, &at, &codePoint)) {
      AppendUtf8(&upper, Upper(codePoint, locale));
    } else {
      upper += name[at++];
    }
  }
  return upper;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return UpperCaseName(a) == UpperCaseName(b);
}

}  // namespace platform
