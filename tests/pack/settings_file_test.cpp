/*
 * Feeds TOML text to pack::ParseSettingsText and checks either the UpdateSettings it fills or the
 * wording of the OsError it refuses with. The tests cover a complete text, a table of refusals,
 * and the rule that removing a whole installation needs allow_remove_all. The text comes from
 * memory, and "s.toml" is the name that messages carry. Many table rows extend a base that holds
 * title, identifier and required_version, so that a refusal comes from the appended line.
 */
#include "tools/pack/settings_file.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsFile, ReadsEveryKey) {
  // The raw string leaves the TOML escapes doubled, so the parser sees "\\plugins" and must read
  // it as \plugins.
  const std::string text = R"(
title = "Quillmar 7.1 update"
author = "Example Software"
identifier = -5
required_version = 26
scan_drives = true
validate_path = false
run_installer = true
screen_path_mode = 1
removal_list = ["\\plugins\\old\\*", "/readme.txt"]
)";
  UpdateSettings settings;
  platform::OsError error;
  ASSERT_TRUE(pack::ParseSettingsText(text, "s.toml", &settings, &error)) << error.Describe();
  EXPECT_EQ(settings.title, "Quillmar 7.1 update");
  EXPECT_EQ(settings.author, "Example Software");
  EXPECT_EQ(settings.identifier, -5);
  EXPECT_EQ(settings.requiredVersion, 26);
  EXPECT_EQ(settings.scanDrives, 1);
  EXPECT_EQ(settings.validatePath, 0);
  EXPECT_EQ(settings.runInstaller, 1);
  EXPECT_EQ(settings.screenPathMode, 1);
  // The list is flattened into one text with ':' between the items: \plugins\old\* and /readme.txt
  // give \plugins\old\*:/readme.txt. An item such as 'b:c' would fall apart in that form.
  EXPECT_EQ(settings.removalList, "\\plugins\\old\\*:/readme.txt");
}

TEST(SettingsFile, RefusesWithTheKeyAndTheReason) {
  const std::string base = "title = \"T\"\nidentifier = 1\nrequired_version = 7\n";
  const std::pair<std::string, std::string> cases[] = {
      {base + "titel = \"typo\"\n", "s.toml: unknown key 'titel'"},
      {"title = \"T\"\nidentifier = 1\n", "s.toml: required_version: missing"},
      {"title = \"T\"\nidentifier = 1\nrequired_version = 70000\n",
       "required_version: must lie between 0 and 65535, not 70000"},
      {"title = \"T\"\nidentifier = 4294967296\nrequired_version = 1\n",
       "identifier: must lie between"},
      {base + "scan_drives = 1\n", "scan_drives: must be true or false"},
      {base + "removal_list = [\"a\", \"b:c\"]\n",
       "removal_list item 2: 'b:c' contains ':', which separates the items"},
      {base + "removal_list = [\"a\", \"\"]\n", "removal_list item 2: is empty"},
      {base + "removal_list = [\"/a\", \"b\"]\n",
       "removal_list: removal item 'b': does not begin with a separator"},
      {base + "removal_list = [\"a/../../x\"]\n",
       "removal_list: removal item 'a/../../x': leaves the installation"},
      {base + "removal_list = [\"/TEMPUPDATE/*\"]\n",
       "removal_list: removal item '/TEMPUPDATE/*': names the staging folder"},
      {base + "removal_list = \"a:b\"\n", "removal_list: must be a list of texts"},
      {"title = \"" + std::string(256, 't') + "\"\nidentifier = 1\nrequired_version = 1\n",
       "title is 256 bytes long; the field holds at most 255"},
      {base + "author = \n", "s.toml:4:"},
      {base + "allow_remove_all = 1\n", "allow_remove_all: must be true or false"},
  };
  for (const auto& [text, wording] : cases) {
    UpdateSettings settings;
    platform::OsError error;
    EXPECT_FALSE(pack::ParseSettingsText(text, "s.toml", &settings, &error)) << text;
    EXPECT_NE(error.Describe().find(wording), std::string::npos) << error.Describe();
  }
}

// An item that removes the whole installation goes into a package only
// when the settings say so; an item that names something in it never needs
// the key, and the key alone removes nothing.
TEST(SettingsFile, RemovingTheWholeInstallationNeedsItsOwnKey) {
  const std::string base = "title = \"T\"\nidentifier = 1\nrequired_version = 7\n";
  struct Case {
    const char* list;
    bool whole;
  };
  // An item counts as the whole installation when a bare '*' is left after its leading separators
  // or './'. One such item makes the list whole, as \a followed by \* shows.
  const Case cases[] = {
      {R"(["*"])", true},
      {R"(["\\*"])", true},
      {R"(["/*"])", true},
      {R"(["./*"])", true},
      {R"(["\\a", "\\*"])", true},
      {R"(["/a", "//*"])", true},
      {R"(["\\plugins\\*"])", false},
      {R"(["a"])", false},
      {R"(["/a", "/b/*"])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string text = base + "removal_list = " + c.list + "\n";
    UpdateSettings settings;
    platform::OsError error;
    EXPECT_EQ(pack::ParseSettingsText(text, "s.toml", &settings, &error), !c.whole);
    if (c.whole) {
      EXPECT_NE(error.Describe().find("removes the whole installation, everything in it; if "
                                      "that is meant, say so with allow_remove_all = true"),
                std::string::npos)
          << error.Describe();
    }
    for (const char* allow : {"allow_remove_all = true\n", "allow_remove_all = false\n"}) {
      // Index 19 is the first letter after "allow_remove_all = " (16 characters, then space,
      // equals sign, space), so 't' stands for true.
      const bool allowed = allow[19] == 't';
      EXPECT_EQ(pack::ParseSettingsText(text + allow, "s.toml", &settings, &error),
                !c.whole || allowed)
          << allow << error.Describe();
    }
  }
}

}  // namespace
