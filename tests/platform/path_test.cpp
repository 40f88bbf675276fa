/*
 * Checks how paths are split, joined and compared as text: the tests create none of the paths they
 * name. Each test hands tables of rows to three check functions, which run every row and name it
 * in a failure. Rows shared by all systems are written with "/" and converted first; the Linux and
 * Windows rows are taken literally. Those two tests choose by kPathSeparator at run time, so both
 * are compiled on every system.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

using testing_support::NativeSeparators;

// The last three fields are what Parent, NameOf and NormalFolder must return for `path`.
struct LevelsCase {
  const char* path;
  const char* parent;
  const char* name;
  const char* normal;
};

struct JoinCase {
  const char* folder;
  const char* name;
  const char* joined;
};

struct RelativeCase {
  const char* folder;
  const char* path;
  // nullopt means the path is not known to be inside the folder; an empty string means it is the
  // folder itself. The two must not be confused.
  std::optional<std::string> relative;
};

// The rows are written with the separators given; `native` turns "/" into
// the system's own first.
void CheckLevels(const std::vector<LevelsCase>& cases, bool native) {
  // Expected values are converted along with the input, so on Windows "/a/b" must give the parent
  // "\a", not "/a".
  auto form = [native](const char* text) { return native ? NativeSeparators(text) : text; };
  for (const LevelsCase& row : cases) {
    const std::string path = form(row.path);
    SCOPED_TRACE("'" + path + "'");
    EXPECT_EQ(platform::Parent(path), form(row.parent));
    EXPECT_EQ(platform::NameOf(path), form(row.name));
    EXPECT_EQ(platform::NormalFolder(path), form(row.normal));
  }
}

void CheckJoins(const std::vector<JoinCase>& cases, bool native) {
  auto form = [native](const char* text) { return native ? NativeSeparators(text) : text; };
  for (const JoinCase& row : cases) {
    SCOPED_TRACE(std::string("'") + row.folder + "' + '" + row.name + "'");
    EXPECT_EQ(platform::Join(form(row.folder), form(row.name)), form(row.joined));
  }
}

void CheckRelative(const std::vector<RelativeCase>& cases, bool native) {
  auto form = [native](const std::string& text) { return native ? NativeSeparators(text) : text; };
  for (const RelativeCase& row : cases) {
    SCOPED_TRACE(std::string("'") + row.path + "' in '" + row.folder + "'");
    std::optional<std::string> expected;
    // An empty optional has no text to convert and is compared as it stands, so a RelativeTo that
    // returned "" instead would fail the row.
    if (row.relative)
      expected = form(*row.relative);
    EXPECT_EQ(platform::RelativeTo(form(row.folder), form(row.path)), expected);
  }
}

// The forms every system shares, written with "/" for its separator.
TEST(Path, TakesPathsApartAndPutsThemTogether) {
  // Separators at the end are dropped, but doubled ones inside stay: "/a//b" is its own normal
  // form. "/" is its own parent, while "a" has the parent "", so a loop that walks upwards has two
  // places to stop.
  CheckLevels(
      {
          // path       parent  name  normal folder
          {"/a/b", "/a", "b", "/a/b"},
          {"/a/b//", "/a", "b", "/a/b"},
          {"/a//b", "/a", "b", "/a//b"},
          {"/a", "/", "a", "/a"},
          {"/", "/", "", "/"},
          {"a/b/c", "a/b", "c", "a/b/c"},
          {"a/", "", "a", "a"},
          {"a", "", "a", "a"},
          {"", "", "", ""},
      },
      true);
  // A separator is added only between two parts that are not empty, and not after one already
  // there: "/" and "a" give "/a", "/q" and "" give "/q".
  CheckJoins(
      {
          {"/q", "a", "/q/a"},
          {"/q", "a/b", "/q/a/b"},
          {"/", "a", "/a"},
          {"/q", "", "/q"},
          {"", "a/b", "a/b"},
          {"q", "a", "q/a"},
          {"", "", ""},
      },
      true);
  // Whole names must match: "/qa" begins with "/q" but lies outside it. A "." or ".." below the
  // folder gives nullopt even for "/q/a/./b". The folder "" holds relative paths only.
  CheckRelative(
      {
          {"/q", "/q/a/b", "a/b"},
          {"/q/", "/q/a/", "a"},
          {"/q", "/q//a", "a"},
          {"/q", "/q", ""},
          {"/q", "/q/", ""},
          {"/", "/a", "a"},
          {"q", "q/a", "a"},
          {"", "a/b", "a/b"},
          // Outside, or not known to be inside without asking the disk.
          {"/q", "/qa", std::nullopt},
          {"/q", "/", std::nullopt},
          {"/q/a", "/q", std::nullopt},
          {"/q", "/r/a", std::nullopt},
          {"/q", "/q/../r", std::nullopt},
          {"/q", "/q/a/./b", std::nullopt},
          {"", "/a", std::nullopt},
      },
      true);
}

TEST(Path, LinuxForms) {
  if (platform::kPathSeparator != '/')
    GTEST_SKIP() << "Linux forms: '\\' is a separator on Windows";
  // A backslash is an ordinary character here, so "/q\a" is one name directly below the root, and
  // "C:" is a plain relative name.
  CheckLevels(
      {
          {"//", "/", "", "/"},
          {"/q\\a", "/", "q\\a", "/q\\a"},
          {"C:", "", "C:", "C:"},
      },
      false);
  CheckRelative(
      {
          // Names differ by letter case; "\" is part of a name.
          {"/Q", "/q/a", std::nullopt},
          {"/q", "/q\\a", std::nullopt},
          {"/q\\", "/q\\/a", "a"},
      },
      false);
}

TEST(Path, WindowsForms) {
  if (platform::kPathSeparator != '\\')
    GTEST_SKIP() << "Windows forms: drives, shares and '\\\\?\\' exist only on Windows";
  // Rows stay unconverted because they mix both separators on purpose: "C:/a/b/" must keep its
  // "/". Server and share together form one root, so the parent of "\\server\share\a" keeps its
  // last separator. "C:a" splits without any separator, into "C:" and "a".
  CheckLevels(
      {
          // Drive roots keep their separator; a drive alone is no folder
          // of its own but is not a level either.
          {"C:\\", "C:\\", "", "C:\\"},
          {"C:\\\\", "C:\\", "", "C:\\"},
          {"C:/", "C:/", "", "C:/"},
          {"C:\\a", "C:\\", "a", "C:\\a"},
          {"C:\\a\\b\\", "C:\\a", "b", "C:\\a\\b"},
          {"C:/a/b/", "C:/a", "b", "C:/a/b"},
          {"C:\\a/b", "C:\\a", "b", "C:\\a/b"},
          {"C:", "C:", "", "C:"},
          {"C:a", "C:", "a", "C:a"},
          {"\\", "\\", "", "\\"},
          // Shares and the long-path prefixes.
          {"\\\\server\\share\\", "\\\\server\\share\\", "", "\\\\server\\share\\"},
          {"\\\\server\\share\\\\", "\\\\server\\share\\", "", "\\\\server\\share\\"},
          {"\\\\server\\share\\a\\", "\\\\server\\share\\", "a", "\\\\server\\share\\a"},
          {"\\\\?\\C:\\", "\\\\?\\C:\\", "", "\\\\?\\C:\\"},
          {"\\\\?\\C:\\a\\b", "\\\\?\\C:\\a", "b", "\\\\?\\C:\\a\\b"},
          {"\\\\?\\UNC\\server\\share\\a", "\\\\?\\UNC\\server\\share\\", "a",
           "\\\\?\\UNC\\server\\share\\a"},
          {"\\\\?\\Volume{1}\\a", "\\\\?\\Volume{1}\\", "a", "\\\\?\\Volume{1}\\a"},
      },
      false);
  // A "/" at the end of the folder already counts as a separator, so "C:/Q/" and "a" give
  // "C:/Q/a", with no backslash added.
  CheckJoins(
      {
          {"C:\\", "a", "C:\\a"},
          {"C:\\Q", "a\\b", "C:\\Q\\a\\b"},
          {"C:/Q/", "a", "C:/Q/a"},
          {"\\\\server\\share\\", "a", "\\\\server\\share\\a"},
      },
      false);
  // Letter case is ignored for matching only; the result keeps the spelling of the path, so
  // "c:\q\A\b" in "C:\Q" gives "A\b". Accents still count: "Jorg" does not match "Jörg".
  CheckRelative(
      {
          // Names match without regard to letter case, with either
          // separator.
          {"C:\\Q", "c:\\q\\A\\b", "A\\b"},
          {"C:\\Q", "C:/Q/a", "a"},
          {"C:\\", "C:\\a", "a"},
          {"C:\\Q\\", "C:\\Q\\a\\", "a"},
          {"\\\\server\\share\\", "\\\\server\\share\\a", "a"},
          {"C:\\Q", "D:\\Q\\a", std::nullopt},
          {"C:\\Q", "C:\\Qa", std::nullopt},
          {"C:\\Q", "C:\\Q\\..\\R", std::nullopt},
          // In every script, as Windows folds letter case.
          {"C:\\Jörg Ünïcode\\Ωμέγα", "c:\\JÖRG ÜNÏCODE\\ΩΜΈΓΑ\\説明", "説明"},
          {"C:\\Jörg", "C:\\Jorg\\a", std::nullopt},
          {"C:\\Jörg", "C:\\Jörgen\\a", std::nullopt},
      },
      false);
}

}  // namespace
