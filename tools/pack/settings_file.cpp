/*
 * Turns TOML text into an UpdateSettings. The text is parsed, keys outside a fixed set are
 * refused, and a Reader then checks the type and range of the values, after which the removal list
 * is joined into one string. The result is built in a local and copied to the caller only once the
 * record encoder has accepted it, so a failed call leaves the caller's settings as they were. The
 * first problem found ends the work. LoadSettingsFile reads the file into memory and hands the
 * text on.
 */
#include "tools/pack/settings_file.h"

#include <cstdint>
#include <set>
#include <sstream>

#include "package/removal_items.h"
#include "platform/file_stream.h"
#include "platform/tool_files.h"

// Must come before the include, which reads it: the library's code is then compiled along with
// this file.
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

namespace pack {
namespace {

// Refers to the parsed table without owning it, so it must not outlive it. When an optional key is
// absent, the getters succeed and leave `out` alone, so the caller's initial value is the default.
struct Reader {
  const toml::table& table;
  std::string source;
  platform::OsError* error;

  // Always false, so that a check can report and leave in one return statement.
  bool Fail(const std::string& key, const std::string& message) {
    platform::StoreError(error, platform::MakeFaultAt(source, key + ": " + message));
    return false;
  }

  // An integer in [low, high]; `required` keys must be present.
  bool Integer(const char* key, int64_t low, int64_t high, bool required, int64_t* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr)
      return required ? Fail(key, "missing") : true;
    // A boolean stands for 1 or 0 where the range includes 1: `required_version = true` reads as
    // 1. Otherwise it falls through and is refused as not being a whole number.
    if (const auto* flag = node->as_boolean()) {
      if (low <= 1 && high >= 1) {
        *out = flag->get() ? 1 : 0;
        return true;
      }
    }
    const auto* value = node->as_integer();
    if (value == nullptr)
      return Fail(key, "must be a whole number");
    if (value->get() < low || value->get() > high) {
      return Fail(key, "must lie between " + std::to_string(low) + " and " + std::to_string(high) +
                           ", not " + std::to_string(value->get()));
    }
    *out = value->get();
    return true;
  }

  bool Flag(const char* key, int32_t* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr)
      return true;
    const auto* value = node->as_boolean();
    if (value == nullptr)
      return Fail(key, "must be true or false");
    *out = value->get() ? 1 : 0;
    return true;
  }

  // Only the type is checked: an empty text satisfies `required`.
  bool Text(const char* key, bool required, std::string* out) {
    const toml::node* node = table.get(key);
    if (node == nullptr)
      return required ? Fail(key, "missing") : true;
    const auto* value = node->as_string();
    if (value == nullptr)
      return Fail(key, "must be a text in quotes");
    *out = value->get();
    return true;
  }
};

// A new setting must be added here as well as read in ParseSettingsText, or files that use it are
// refused as unknown.
const std::set<std::string>& KnownKeys() {
  static const std::set<std::string> keys = {
      "identifier", "required_version", "scan_drives",      "validate_path", "title",
      "author",     "run_installer",    "screen_path_mode", "removal_list",  "allow_remove_all"};
  return keys;
}

}  // namespace

bool ParseSettingsText(const std::string& text, const std::string& sourceName,
                       UpdateSettings* settings, platform::OsError* error) {
  toml::table table;
  try {
    table = toml::parse(text, sourceName);
  } catch (const toml::parse_error& failure) {
    std::ostringstream place;
    place << sourceName << ":" << failure.source().begin.line << ":"
          << failure.source().begin.column;
    platform::StoreError(error,
                         platform::MakeFaultAt(place.str(), std::string(failure.description())));
    return false;
  }
  // Without this check a misspelt optional key would go unnoticed and its setting would silently
  // keep the default.
  for (const auto& [key, value] : table) {
    if (KnownKeys().count(std::string(key.str())) == 0) {
      platform::StoreError(
          error, platform::MakeFaultAt(sourceName, "unknown key '" + std::string(key.str()) + "'"));
      return false;
    }
  }

  Reader reader{table, sourceName, error};
  UpdateSettings result;
  // Integer works in 64 bits. The ranges passed below match the final types, 0xFFFF being the
  // largest uint16_t, so the narrowing casts lose nothing. An absent screen_path_mode becomes the
  // 0 set here.
  int64_t identifier = 0;
  int64_t requiredVersion = 0;
  int64_t screenPathMode = 0;
  if (!reader.Integer("identifier", INT32_MIN, INT32_MAX, true, &identifier) ||
      !reader.Integer("required_version", 0, 0xFFFF, true, &requiredVersion) ||
      !reader.Flag("scan_drives", &result.scanDrives) ||
      !reader.Flag("validate_path", &result.validatePath) ||
      !reader.Text("title", true, &result.title) || !reader.Text("author", false, &result.author) ||
      !reader.Flag("run_installer", &result.runInstaller) ||
      !reader.Integer("screen_path_mode", INT32_MIN, INT32_MAX, false, &screenPathMode)) {
    return false;
  }
  result.identifier = static_cast<int32_t>(identifier);
  result.requiredVersion = static_cast<uint16_t>(requiredVersion);
  result.screenPathMode = static_cast<int32_t>(screenPathMode);

  if (const toml::node* node = table.get("removal_list")) {
    const toml::array* items = node->as_array();
    if (items == nullptr)
      return reader.Fail("removal_list", "must be a list of texts");
    for (size_t i = 0; i < items->size(); ++i) {
      const auto* item = (*items)[i].as_string();
      std::string where = "removal_list item " + std::to_string(i + 1);
      if (item == nullptr)
        return reader.Fail(where, "must be a text in quotes");
      const std::string& value = item->get();
      // The updater splits the list at ":"; an item holding one, or an
      // empty one, would come out as different items.
      if (value.empty())
        return reader.Fail(where, "is empty");
      if (value.find(':') != std::string::npos) {
        return reader.Fail(where, "'" + value + "' contains ':', which separates the items");
      }
      // The items "a" and "b" become "a:b". As no item is empty, an empty string here means that
      // this is the first one.
      if (!result.removalList.empty())
        result.removalList += ":";
      result.removalList += value;
    }
    // The updater refuses the whole update for an item it refuses; so does
    // the packer, before the item is in a package.
    std::vector<RemovalItem> judged;
    // Kept apart from `error` so that the refusal can be reported with the file and key in front
    // of it.
    platform::OsError refused;
    if (!ParseRemovalList(result.removalList, &judged, &refused))
      return reader.Fail("removal_list", refused.Describe());
    // An item that empties the whole installation, its data included, is
    // far more often a slip ("*" where "\plugins\*" was meant) than a wish;
    // it goes into a package only when the settings say so in a key of its own.
    int32_t allowRemoveAll = 0;
    if (!reader.Flag("allow_remove_all", &allowRemoveAll))
      return false;
    for (const RemovalItem& item : judged) {
      if (item.WholeInstallation() && allowRemoveAll == 0) {
        return reader.Fail("removal_list",
                           "the item '" + item.text +
                               "' removes the whole installation, everything in it; if that is "
                               "meant, say so with allow_remove_all = true");
      }
    }
  } else {
    // The key has no effect without a removal list, but a value of the wrong type is still
    // refused.
    int32_t ignored = 0;
    if (!reader.Flag("allow_remove_all", &ignored))
      return false;
  }
  // The record's own limits, checked here so that the message names the file.
  platform::OsError limit;
  // The encoded record is thrown away; an empty one signals failure, and only its detail text is
  // passed on.
  if (EncodeSettingsRecord(result, &limit).empty()) {
    platform::StoreError(error, platform::MakeFaultAt(sourceName, limit.detail));
    return false;
  }
  *settings = result;
  return true;
}

bool LoadSettingsFile(const std::string& path, UpdateSettings* settings, platform::OsError* error) {
  platform::FileStream in;
  if (!platform::OpenInputFile(path, &in, error))
    return false;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = in.Read(buffer, sizeof buffer)) > 0)
    text.append(buffer, got);
  // Read gives 0 on failure as well as at the end of the file. Without this test, a file cut short
  // by a read error could be parsed as if it were whole.
  if (in.Failed()) {
    platform::StoreError(error, platform::MakeOsError("read settings file", path, in.Error()));
    return false;
  }
  return ParseSettingsText(text, path, settings, error);
}

}  // namespace pack
