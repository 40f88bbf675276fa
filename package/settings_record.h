#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_error.h"

// The package settings record: 7700 bytes, little-endian integers, texts
// NUL-terminated within their fields. The texts are UTF-8 in packages made
// by this packer; an older package's texts in the ANSI code page are read
// as such (see platform/package_text.h).
inline constexpr size_t kSettingsRecordSize = 7700;
inline constexpr size_t kTitleOffset = 16;
inline constexpr size_t kTitleSize = 256;
inline constexpr size_t kAuthorOffset = 272;
inline constexpr size_t kAuthorSize = 1408;
inline constexpr size_t kRunInstallerOffset = 1680;
inline constexpr size_t kScreenPathModeOffset = 1684;
inline constexpr size_t kRemovalListOffset = 1688;
inline constexpr size_t kRemovalListSize = 6012;

inline constexpr int kSettingsResourceId = 132;
inline constexpr const char kSettingsResourceType[] = "SETTINGS";

struct UpdateSettings {
  int32_t identifier = 0;
  uint16_t requiredVersion = 0;
  int32_t scanDrives = 0;
  int32_t validatePath = 0;
  std::string title;
  std::string author;
  int32_t runInstaller = 0;
  int32_t screenPathMode = 0;
  std::string removalList;
};

// Decodes the record from `size` bytes. Fields that the bytes do not cover
// are zero or empty; a text without a NUL in its field ends at the field's end.
UpdateSettings DecodeSettingsRecord(const unsigned char* data, size_t size);

// Proves that `size` bytes hold a whole record: at least its 7700 bytes
// (a shorter one would leave later fields, the path validation among them,
// silently 0), and the title, the author and the removal list each ended by
// a NUL within its field. False with `fault` naming what is wrong.
bool ProveSettingsRecord(const unsigned char* data, size_t size, platform::OsError* fault);

// Encodes a record of exactly 7700 bytes (unused bytes zero). A text that
// does not fit its field with its NUL, or is not UTF-8, or a title or
// author with a control character (see SettingsTextRefusal), is refused:
// `error` (if given) names the field and the reason and the result is empty.
std::vector<unsigned char> EncodeSettingsRecord(const UpdateSettings& settings,
                                                platform::OsError* error = nullptr);
