#include "platform/path.h"

#include "platform/backend.h"

#include "platform/ascii_case.h"
#include "platform/name_case.h"
#include "platform/utf8.h"

namespace platform {
namespace {

constexpr bool kWindowsForms = kPathSeparator == '\\';

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where the level that starts at `at` ends: at the next separator or at the
// end of `path`.
size_t LevelEnd(const std::string& path, size_t at) {
  while (at < path.size() && !IsPathSeparator(path[at]))
    ++at;
  return at;
}

// `at` and the one separator after it, if there is one.
size_t WithSeparator(const std::string& path, size_t at) {
  return at < path.size() && IsPathSeparator(path[at]) ? at + 1 : at;
}

// How much of the start of `path` is its root rather than a level: "/" on
// Linux; on Windows a drive ("C:" or "C:\"), a share ("\\server\share" or
// "\\server\share\"), either behind a "\\?\" or "\\.\" prefix ("\\?\C:\",
// "\\?\UNC\server\share\", "\\?\Volume{...}\"), or a lone "\". Zero for a
// relative path. One separator at most belongs to the root.
size_t RootLength(const std::string& path) {
  if (!kWindowsForms)
    return !path.empty() && path[0] == '/' ? 1 : 0;
  auto separatorAt = [&](size_t at) { return at < path.size() && IsPathSeparator(path[at]); };
  auto share = [&](size_t at) {
    const size_t server = LevelEnd(path, at);
    return server == path.size() ? server : WithSeparator(path, LevelEnd(path, server + 1));
  };
  if (separatorAt(0) && separatorAt(1)) {
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && separatorAt(3)) {
      if (path.size() >= 7 && EqualsIgnoringCase(std::string_view(path).substr(4, 3), "UNC") &&
          (path.size() == 7 || separatorAt(7))) {
        return share(8 > path.size() ? path.size() : 8);
      }
      if (path.size() >= 6 && IsLetter(path[4]) && path[5] == ':')
        return WithSeparator(path, 6);
      return WithSeparator(path, LevelEnd(path, 4));
    }
    return share(2);
  }
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':')
    return WithSeparator(path, 2);
  return separatorAt(0) ? 1 : 0;
}

// The end of `path` without the separators that follow its last level.
size_t TrimmedEnd(const std::string& path, size_t root) {
  size_t end = path.size();
  while (end > root && IsPathSeparator(path[end - 1]))
    --end;
  return end;
}

// Where the last level before `end` begins.
size_t LastLevelStart(const std::string& path, size_t root, size_t end) {
  while (end > root && !IsPathSeparator(path[end - 1]))
    --end;
  return end;
}

bool SameName(std::string_view a, std::string_view b) {
  return kNamesIgnoreCase ? SameNameIgnoringCase(a, b) : a == b;
}

// Where `path` goes on past the levels of `top`, when it begins with them:
// separators match separators, and each level matches the level in its
// place as the system compares names (on Windows in every script without
// regard to letter case). Nothing when `path` does not begin so.
std::optional<size_t> PastPrefix(const std::string& top, const std::string& path) {
  size_t i = 0;
  size_t j = 0;
  while (i < top.size()) {
    if (IsPathSeparator(top[i])) {
      if (j >= path.size() || !IsPathSeparator(path[j]))
        return std::nullopt;
      ++i;
      ++j;
      continue;
    }
    const size_t topEnd = LevelEnd(top, i);
    const size_t pathEnd = LevelEnd(path, j);
    if (j >= path.size() || !SameName(std::string_view(top).substr(i, topEnd - i),
                                      std::string_view(path).substr(j, pathEnd - j))) {
      return std::nullopt;
    }
    i = topEnd;
    j = pathEnd;
  }
  return j;
}

}  // namespace

size_t SystemPathLength(std::string_view path) {
  if (!kWindowsForms)
    return path.size();
  size_t units = 0;
  size_t at = 0;
  while (at < path.size()) {
    char32_t codePoint = 0;
    if (NextCodePoint(path, &at, &codePoint)) {
      units += codePoint >= 0x10000 ? 2 : 1;
    } else {
      ++at;
      ++units;  // the replacement character the system would be given
    }
  }
  return units;
}

std::string Join(std::string folder, std::string_view name) {
  if (!folder.empty() && !name.empty() && !IsPathSeparator(folder.back()))
    folder += kPathSeparator;
  folder += name;
  return folder;
}

std::string Parent(const std::string& path) {
  const size_t root = RootLength(path);
  const size_t end = TrimmedEnd(path, root);
  if (end <= root)
    return path.substr(0, root);
  size_t stop = LastLevelStart(path, root, end);
  while (stop > root && IsPathSeparator(path[stop - 1]))
    --stop;
  return path.substr(0, stop);
}

std::string NameOf(const std::string& path) {
  const size_t root = RootLength(path);
  const size_t end = TrimmedEnd(path, root);
  const size_t start = LastLevelStart(path, root, end);
  return path.substr(start, end - start);
}

std::optional<std::string> RelativeTo(const std::string& folder, const std::string& path) {
  const std::string top = NormalFolder(folder);
  const std::optional<size_t> past = PastPrefix(top, path);
  if (!past.has_value())
    return std::nullopt;
  size_t at = *past;
  // "/qa" does not lie in "/q"; a root ends in its separator, so anything
  // after it is a level of its own. An empty folder is the current one, and
  // holds only relative paths.
  if (top.empty()
          ? RootLength(path) != 0
          : !IsPathSeparator(top.back()) && at < path.size() && !IsPathSeparator(path[at])) {
    return std::nullopt;
  }
  while (at < path.size() && IsPathSeparator(path[at]))
    ++at;
  const size_t end = TrimmedEnd(path, at);
  // The levels are taken as written: one that is "." or ".." would have to
  // be resolved on disk to tell where the path leads.
  for (size_t level = at; level < end; level = LevelEnd(path, level) + 1) {
    const std::string_view name =
        std::string_view(path).substr(level, LevelEnd(path, level) - level);
    if (name == "." || name == "..")
      return std::nullopt;
  }
  return path.substr(at, end - at);
}

std::string NormalFolder(const std::string& folder) {
  return folder.substr(0, TrimmedEnd(folder, RootLength(folder)));
}

bool IsAbsolutePath(const std::string& path) {
  if (kPathSeparator == '\\') {
    return (path.size() >= 2 && path[1] == ':') ||
           (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
  }
  return !path.empty() && path[0] == '/';
}

std::string AbsolutePath(const std::string& path) {
  if (IsAbsolutePath(path))
    return path;
  std::string absolute;
  return backend::MakeAbsolute(path, &absolute) ? absolute : path;
}

}  // namespace platform
