/*
 * Translates between the fixed-size settings record and UpdateSettings, and checks a record's
 * shape. Decoding is lenient and reports no error: each field is bounded by the bytes present, and
 * one they do not cover reads as zero or empty. ProveSettingsRecord is the strict counterpart,
 * telling a short or unterminated record from a whole one. Encoding starts from a zeroed record,
 * stores the integers at their offsets, then puts in the texts, and returns an empty result at the
 * first text refused.
 */
#include "package/settings_record.h"

#include <cstring>
#include <optional>

#include "package/bare_name.h"
#include "platform/byte_order.h"
#include "platform/package_text.h"
#include "platform/utf8.h"

namespace {

// A text field: up to its first NUL, never past the field's end, and never
// past the bytes actually present.
std::string TextField(const unsigned char* data, size_t size, size_t offset, size_t fieldSize) {
  if (offset >= size)
    return std::string();
  // The check above keeps this subtraction from wrapping. With 100 bytes present, the title at
  // offset 16 is searched over 84 bytes, not 256.
  size_t available = std::min(fieldSize, size - offset);
  const unsigned char* start = data + offset;
  const void* nul = std::memchr(start, 0, available);
  size_t length = nul != nullptr
                      ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - start)
                      : available;
  return std::string(reinterpret_cast<const char*>(start), length);
}

// The size of T picks the load, 2 bytes or else 4, so T must be an integer of one of those widths.
// A field only partly present counts as absent: with 10 bytes, the one at offset 8 would end at 12
// and reads as 0.
template <typename T>
T IntField(const unsigned char* data, size_t size, size_t offset) {
  if (offset + sizeof(T) > size)
    return 0;
  if constexpr (sizeof(T) == 2) {
    return static_cast<T>(platform::LoadU16(data + offset));
  } else {
    return static_cast<T>(platform::LoadU32(data + offset));
  }
}

// `shown`: the text appears in the updater's window and messages, and is
// held to the rule of such texts (see SettingsTextRefusal); every text must
// be UTF-8, as the updater reads it.
bool PutText(std::vector<unsigned char>* record, const std::string& text, size_t offset,
             size_t fieldSize, const char* fieldName, bool shown, platform::OsError* error) {
  // Decoding ends a text at its first NUL, so one inside the text would silently cut off the rest.
  if (text.find('\0') != std::string::npos) {
    platform::StoreError(error,
                         platform::MakeTextError("encode settings", "",
                                                 std::string(fieldName) + " holds a NUL byte"));
    return false;
  }
  std::optional<std::string> refusal =
      shown                         ? SettingsTextRefusal(text)
      : platform::IsValidUtf8(text) ? std::nullopt
                                    : std::optional<std::string>("the text is not valid UTF-8");
  if (refusal.has_value()) {
    platform::StoreError(error, platform::MakeTextError("encode settings", "",
                                                        std::string(fieldName) + ": " + *refusal));
    return false;
  }
  // Equality is refused too, because one byte must stay free for the NUL: a title of 255 bytes
  // fits, one of 256 does not.
  if (text.size() >= fieldSize) {
    platform::StoreError(error, platform::MakeTextError(
                                    "encode settings", "",
                                    std::string(fieldName) + " is " + std::to_string(text.size()) +
                                        " bytes long; the field holds at most " +
                                        std::to_string(fieldSize - 1) + " bytes of text"));
    return false;
  }
  // No NUL is written here: the record was filled with zeros, and the length check leaves at least
  // one of them after the text.
  std::memcpy(record->data() + offset, text.data(), text.size());
  return true;
}

}  // namespace

UpdateSettings DecodeSettingsRecord(const unsigned char* data, size_t size) {
  UpdateSettings settings;
  // Null gives the defaults, before any pointer arithmetic is done on it.
  if (data == nullptr)
    return settings;
  size = std::min(size, kSettingsRecordSize);
  settings.identifier = IntField<int32_t>(data, size, 0);
  settings.requiredVersion = IntField<uint16_t>(data, size, 4);
  settings.scanDrives = IntField<int32_t>(data, size, 8);
  settings.validatePath = IntField<int32_t>(data, size, 12);
  // The record says nothing of its texts' encoding: this packer writes
  // UTF-8, older packages the ANSI code page (see LegacyPackageText).
  settings.title = platform::LegacyPackageText(TextField(data, size, kTitleOffset, kTitleSize));
  settings.author = platform::LegacyPackageText(TextField(data, size, kAuthorOffset, kAuthorSize));
  settings.runInstaller = IntField<int32_t>(data, size, kRunInstallerOffset);
  settings.screenPathMode = IntField<int32_t>(data, size, kScreenPathModeOffset);
  settings.removalList =
      platform::LegacyPackageText(TextField(data, size, kRemovalListOffset, kRemovalListSize));
  return settings;
}

bool ProveSettingsRecord(const unsigned char* data, size_t size, platform::OsError* fault) {
  // This must come before the searches below, which do not look at `size`: the last of them may
  // run to 1688 + 6012 = 7700, exactly the record's end.
  if (data == nullptr || size < kSettingsRecordSize) {
    platform::StoreError(
        fault, platform::MakeFaultAt("settings record", std::to_string(data == nullptr ? 0 : size) +
                                                            " bytes, expected " +
                                                            std::to_string(kSettingsRecordSize)));
    return false;
  }
  const struct {
    const char* name;
    size_t offset, size;
  } texts[] = {{"title", kTitleOffset, kTitleSize},
               {"author", kAuthorOffset, kAuthorSize},
               {"removal list", kRemovalListOffset, kRemovalListSize}};
  for (const auto& text : texts) {
    // Only a NUL somewhere in the field is asked for; neither the text's encoding nor the integers
    // are judged here.
    if (std::memchr(data + text.offset, 0, text.size) == nullptr) {
      platform::StoreError(
          fault, platform::MakeFaultAt("settings record",
                                       std::string("the ") + text.name + " runs past its field"));
      return false;
    }
  }
  return true;
}

std::vector<unsigned char> EncodeSettingsRecord(const UpdateSettings& settings,
                                                platform::OsError* error) {
  // Besides ending the texts, the zeros fill bytes 6 and 7, which no store below touches.
  std::vector<unsigned char> record(kSettingsRecordSize, 0);
  platform::StoreU32(record.data(), static_cast<uint32_t>(settings.identifier));
  platform::StoreU16(record.data() + 4, settings.requiredVersion);
  platform::StoreU32(record.data() + 8, static_cast<uint32_t>(settings.scanDrives));
  platform::StoreU32(record.data() + 12, static_cast<uint32_t>(settings.validatePath));
  platform::StoreU32(record.data() + kRunInstallerOffset,
                     static_cast<uint32_t>(settings.runInstaller));
  platform::StoreU32(record.data() + kScreenPathModeOffset,
                     static_cast<uint32_t>(settings.screenPathMode));
  if (!PutText(&record, settings.title, kTitleOffset, kTitleSize, "title", true, error) ||
      !PutText(&record, settings.author, kAuthorOffset, kAuthorSize, "author", true, error) ||
      !PutText(&record, settings.removalList, kRemovalListOffset, kRemovalListSize, "removal list",
               false, error)) {
    return {};
  }
  return record;
}
