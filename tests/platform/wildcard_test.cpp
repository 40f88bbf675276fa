/*
 * Runs MatchesWildcard over a table of patterns and names, with the expected answer beside each
 * pair.
 */
#include <gtest/gtest.h>

#include "platform/directory_search.h"

namespace {

TEST(Wildcard, MatchesAsWindowsDoesWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A final ".*" also accepts a name without a dot, brackets are plain characters, and "?" needs
  // exactly one character. The last pattern must fail after a long run of a's for want of a "b".
  const Case cases[] = {
      {"*", "anything", true},
      {"*.*", "noext", true},
      {"*.*", "a.b", true},
      {"[12]*.*", "[12] New", true},
      {"[12]*.*", "[13] New", false},
      {"A?C", "abc", true},
      {"a?c", "ac", false},
      {"*.DLL", "x.dll", true},
      {"*.dll", "x.dll.bak", false},
      {"data", "DATA", true},
      {"*a*b", "xaxxb", true},
      {"", "", true},
      {"ab*.*", "abc", true},
      {"ab*.*", "ac", false},
      {"*.*", "a.b.c", true},
      {"?", "", false},
      {"", "a", false},
      {"*.txt", ".txt", true},
      {"*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MatchesWildcard(c.pattern, c.name), c.matches)
        << c.pattern << " vs " << c.name;
  }
}

}  // namespace
