#include "platform/ascii_case.h"
#include "platform/directory_search.h"

namespace {

using platform::FoldAscii;

bool Match(const char* pattern, const char* name) {
  // Iterative matching with one backtrack point for the last "*" seen.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern != '\0' && FoldAscii(*pattern) == FoldAscii(*name))) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*')
    ++pattern;
  return *pattern == '\0';
}

}  // namespace

bool platform::MatchesWildcard(const std::string& pattern, const std::string& name) {
  if (Match(pattern.c_str(), name.c_str()))
    return true;
  // Windows lets "x*.*" match names without any dot: the ".*" may match nothing.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos) {
    return Match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  }
  return false;
}
