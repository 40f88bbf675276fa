/*
 * Splits a removal list at its colons and turns each piece into folder levels plus a
 * file-or-folder flag. The judging works on text alone, and the first refused item ends the parse.
 * Items accepted before a refusal stay in the output, so it is meaningful only when the result is
 * true.
 */
#include "package/removal_items.h"

#include "package/staging_layout.h"

namespace {

bool IsEitherSeparator(char c) {
  return c == '\\' || c == '/';
}

bool Refuse(const std::string& item, const std::string& reason, platform::OsError* fault) {
  platform::StoreError(fault, platform::MakeFaultAt("removal item '" + item + "'", reason));
  return false;
}

// Judges one item; `joined` is what follows the installation folder.
bool TakeItem(const std::string& text, const std::string& joined, std::vector<RemovalItem>* items,
              platform::OsError* fault) {
  RemovalItem item;
  item.text = text;
  std::string level;
  auto flush = [&] {
    if (!level.empty() && level != ".")
      item.levels.push_back(level);
    level.clear();
  };
  // Split at either separator, so that a ".." hidden behind the other
  // system's separator is seen as well.
  for (char c : joined) {
    if (IsEitherSeparator(c)) {
      flush();
    } else {
      level += c;
    }
  }
  flush();
  for (const std::string& name : item.levels) {
    if (name == "..")
      return Refuse(text, "leaves the installation", fault);
  }
  item.folder =
      joined.size() >= 2 && joined.back() == '*' && IsEitherSeparator(joined[joined.size() - 2]);
  // The last level is the marker "*" itself here, so there is always one to drop.
  if (item.folder)
    item.levels.pop_back();
  if (!item.levels.empty() && NamesStagingFolder(item.levels.front()))
    return Refuse(text, "names the staging folder", fault);
  if (item.levels.empty() && !item.folder)
    return true;
  items->push_back(std::move(item));
  return true;
}

}  // namespace

bool ParseRemovalList(const std::string& list, std::vector<RemovalItem>* items,
                      platform::OsError* fault) {
  items->clear();
  if (list.empty())
    return true;
  if (list.find(':') == std::string::npos)
    return TakeItem(list, "/" + list, items, fault);
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type colon = list.find(':', start);
    const std::string text = list.substr(start, colon == std::string::npos ? colon : colon - start);
    if (!text.empty() && !IsEitherSeparator(text[0])) {
      return Refuse(text,
                    "does not begin with a separator and so names something beside the "
                    "installation",
                    fault);
    }
    if (!text.empty() && !TakeItem(text, text, items, fault))
      return false;
    if (colon == std::string::npos)
      return true;
    // After a trailing colon this equals the list's length, where substr gives an empty text, and
    // the next pass ends the loop.
    start = colon + 1;
  }
}
