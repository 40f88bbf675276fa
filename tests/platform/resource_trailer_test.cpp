/*
 * Checks the trailer that carries resources behind an executable's own bytes: a stub is stamped,
 * read back, stamped again, damaged and refused. The tests share Stub as known executable content,
 * and two of them start from the three resources that Stamp writes. Resource bytes are compared
 * through the offsets and sizes in the directory that was read. Damage goes through Layout, which
 * edits the content in memory before it is written out and read again.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/resource_trailer.h"
#include "tests/support/test_files.h"

namespace {

using platform::ReadResourceTrailer;
using platform::TrailerDirectory;
using platform::TrailerResource;
using platform::WriteResourceTrailer;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The footer is the last 40 bytes of a stamped file. Layout and the damage cases use these places
// in it: stub size at 0, directory offset at 8, directory size at 16, entry count at 20, checksum
// at 24, version at 28.
constexpr size_t kFooterSize = 40;

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Built once, on the first call. The bytes start 7, 38, 69 and repeat only after 256, so a stub
// that came back shifted by a few bytes would not compare equal.
const std::string& Stub() {
  static const std::string stub = [] {
    std::string bytes(1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(i * 31 + 7);
    return bytes;
  }();
  return stub;
}

// Writes the stub and stamps it with three resources: one from memory, one
// streamed from a file, one empty.
std::string Stamp(const TempDir& dir) {
  WriteFile(dir / "stub", Stub());
  WriteFile(dir / "table.bin", std::string(5000, 't'));
  std::vector<TrailerResource> resources(3);
  resources[0].type = "SETTINGS";
  resources[0].id = 132;
  resources[0].bytes = Bytes("settings record");
  resources[1].type = "FileStructure";
  resources[1].id = 131;
  resources[1].sourcePath = dir / "table.bin";
  resources[2].type = "empty";
  resources[2].id = 7;
  platform::OsError error;
  // EXPECT and not ASSERT, which returns without a value and so does not compile in a function
  // that returns a string.
  EXPECT_TRUE(WriteResourceTrailer(dir / "stub", dir / "stamped", resources, &error))
      << error.Describe();
  return dir / "stamped";
}

// A range that ends past the content gives marker text, because substr alone would quietly return
// a shorter piece.
std::string Slice(const std::string& content, uint64_t offset, uint64_t size) {
  return offset + size <= content.size() ? content.substr(offset, size) : "<outside the file>";
}

TEST(ResourceTrailer, RoundTripKeepsTypesIdsAndBytes) {
  TempDir dir;
  const std::string stamped = Stamp(dir);
  const std::string content = ReadFile(stamped);
  EXPECT_EQ(content.substr(0, Stub().size()), Stub()) << "the executable itself is unchanged";

  TrailerDirectory directory;
  ASSERT_TRUE(ReadResourceTrailer(stamped, &directory));
  EXPECT_EQ(directory.stubSize, Stub().size());
  ASSERT_EQ(directory.entries.size(), 3u);
  EXPECT_EQ(directory.entries[0].type, "SETTINGS");
  EXPECT_EQ(directory.entries[0].id, 132u);
  EXPECT_EQ(Slice(content, directory.entries[0].offset, directory.entries[0].size),
            "settings record");
  EXPECT_EQ(directory.entries[1].type, "FileStructure");
  EXPECT_EQ(directory.entries[1].id, 131u);
  EXPECT_EQ(Slice(content, directory.entries[1].offset, directory.entries[1].size),
            std::string(5000, 't'));
  EXPECT_EQ(directory.entries[2].type, "empty");
  EXPECT_EQ(directory.entries[2].size, 0u);
}

TEST(ResourceTrailer, StampingAgainReplacesTheTrailer) {
  TempDir dir;
  const std::string stamped = Stamp(dir);
  std::vector<TrailerResource> replacement(1);
  replacement[0].type = "SETTINGS";
  replacement[0].id = 132;
  replacement[0].bytes = Bytes("new");
  platform::OsError error;
  // In place: the output is the stub itself.
  ASSERT_TRUE(WriteResourceTrailer(stamped, stamped, replacement, &error)) << error.Describe();

  TrailerDirectory directory;
  ASSERT_TRUE(ReadResourceTrailer(stamped, &directory));
  // Still 1000: the old trailer must not be taken for part of the executable.
  EXPECT_EQ(directory.stubSize, Stub().size());
  ASSERT_EQ(directory.entries.size(), 1u);
  const std::string content = ReadFile(stamped);
  EXPECT_EQ(Slice(content, directory.entries[0].offset, directory.entries[0].size), "new");
  EXPECT_EQ(content.substr(0, Stub().size()), Stub());
  // 1000 bytes of stub, 3 of "new", an entry of 24 fixed bytes and the 8 letters of its type, and
  // the footer: 1075 in all.
  EXPECT_EQ(content.size(), Stub().size() + 3 + 24 + 8 + kFooterSize) << "nothing old is left";
  EXPECT_FALSE(FileExists(stamped + ".tmp"));
}

// Little-endian fields of the footer and the first directory entry, so that
// a case can damage exactly one thing and keep the checksum right.
struct Layout {
  // Points at the caller's string, so a damage changes what the test writes out. Footer uses the
  // current size on each call and still finds the footer after bytes before it were erased.
  std::string* content;
  size_t Footer() const { return content->size() - kFooterSize; }
  // Goes from the last byte down to the first: 2C 01 gives 0x01, then 0x012C, which is 300. The
  // cast keeps a byte of 0x80 or more from being sign-extended over the higher bits.
  uint64_t Get(size_t at, int bytes) const {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
      value = value << 8 | static_cast<unsigned char>((*content)[at + i]);
    return value;
  }
  void Put(size_t at, int bytes, uint64_t value) {
    for (int i = 0; i < bytes; ++i)
      (*content)[at + i] = static_cast<char>(value >> (8 * i));
  }
  size_t DirectoryOffset() const { return static_cast<size_t>(Get(Footer() + 8, 8)); }
  size_t DirectorySize() const { return static_cast<size_t>(Get(Footer() + 16, 4)); }
  // Covers the directory alone, so a case that edits an entry calls this afterwards and one that
  // edits the footer need not. Offset and size come from the footer and must still be right here.
  void FixChecksum() {
    const auto* bytes = reinterpret_cast<const Bytef*>(content->data() + DirectoryOffset());
    Put(Footer() + 24, 4, crc32(0L, bytes, static_cast<uInt>(DirectorySize())));
  }
};

TEST(ResourceTrailer, ADamagedTrailerMeansNoResources) {
  struct Case {
    const char* what;
    std::function<void(Layout&)> damage;
  };
  // Cases that change an entry's fields also fix the checksum, so that the field itself has to be
  // noticed. "bad checksum" leaves it stale and flips one bit of the first type name.
  const Case cases[] = {
      {"no trailer at all", [](Layout& l) { *l.content = Stub(); }},
      {"shorter than a footer", [](Layout& l) { *l.content = "tiny"; }},
      {"empty file", [](Layout& l) { l.content->clear(); }},
      {"truncated", [](Layout& l) { l.content->pop_back(); }},
      {"cut inside the directory", [](Layout& l) { l.content->erase(l.DirectoryOffset() + 3, 5); }},
      {"bad magic", [](Layout& l) { (*l.content)[l.content->size() - 2] ^= 0x20; }},
      {"bad version", [](Layout& l) { l.Put(l.Footer() + 28, 4, 2); }},
      {"bad checksum", [](Layout& l) { (*l.content)[l.DirectoryOffset() + 24] ^= 0x20; }},
      {"resource runs into the directory",
       [](Layout& l) {
         // An entry holds the type length at 4, the resource offset at 8, its size at 16 and the
         // name from 24. For a resource at 1000 and a directory at 6015 the size becomes 5016, so
         // the end is 6016, one byte too far.
         size_t entry = l.DirectoryOffset();
         l.Put(entry + 16, 8, l.DirectoryOffset() - l.Get(entry + 8, 8) + 1);
         l.FixChecksum();
       }},
      {"resource size wraps around",
       [](Layout& l) {
         // Added to an offset of 1000, this size wraps to an end of 999, which a plain comparison
         // would accept.
         l.Put(l.DirectoryOffset() + 16, 8, ~uint64_t{0});
         l.FixChecksum();
       }},
      {"resource before the stub's end",
       [](Layout& l) {
         l.Put(l.DirectoryOffset() + 8, 8, 10);
         l.FixChecksum();
       }},
      {"directory offset outside the file",
       [](Layout& l) { l.Put(l.Footer() + 8, 8, l.content->size() * 2); }},
      {"stub larger than the file", [](Layout& l) { l.Put(l.Footer(), 8, l.content->size() * 2); }},
      {"more entries than the directory holds",
       [](Layout& l) { l.Put(l.Footer() + 20, 4, 0xFFFFFFFFu); }},
      {"type name longer than the directory",
       [](Layout& l) {
         // Three entries of 24 bytes with names of 8, 13 and 5 letters come to 98, so 200 cannot
         // fit.
         l.Put(l.DirectoryOffset() + 4, 4, 200);
         l.FixChecksum();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string content = ReadFile(Stamp(dir));
    Layout layout{&content};
    c.damage(layout);
    WriteFile(dir / "damaged", content);

    TrailerDirectory directory;
    directory.entries.resize(1);  // must be cleared
    EXPECT_FALSE(ReadResourceTrailer(dir / "damaged", &directory));
    EXPECT_TRUE(directory.entries.empty());
    // Without a valid trailer the whole file counts as stub: 1000 for the bare stub, 0 for the
    // empty file.
    EXPECT_EQ(directory.stubSize, content.size());
  }
}

TEST(ResourceTrailer, AFailedStampLeavesNoOutput) {
  struct Case {
    const char* what;
    std::string stub;
    TrailerResource resource;
  };
  TempDir dir;
  WriteFile(dir / "stub", Stub());
  TrailerResource fromMissingFile;
  fromMissingFile.type = "SETTINGS";
  fromMissingFile.id = 132;
  fromMissingFile.sourcePath = dir / "missing.bin";
  TrailerResource withoutType;
  withoutType.id = 132;
  TrailerResource withLongType;
  withLongType.type = std::string(256, 'T');
  const Case cases[] = {
      {"missing stub", dir / "missing-stub", TrailerResource{"SETTINGS", 132, "", Bytes("x")}},
      {"missing resource file", dir / "stub", fromMissingFile},
      {"empty type name", dir / "stub", withoutType},
      {"type name too long", dir / "stub", withLongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::OsError error;
    EXPECT_FALSE(WriteResourceTrailer(c.stub, dir / "out", {c.resource}, &error));
    EXPECT_FALSE(error.operation.empty());
    EXPECT_FALSE(FileExists(dir / "out"));
    EXPECT_FALSE(FileExists(dir / "out.tmp"));
  }
  // Three of the failed stamps had this stub as their input.
  EXPECT_EQ(ReadFile(dir / "stub"), Stub());
}

TEST(ResourceTrailer, StampingKeepsTheExecutablePermission) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no execute permission bits";
#else
  namespace fs = std::filesystem;
  TempDir dir;
  WriteFile(dir / "stub", Stub());
  // Mode 0750, compared exactly below: a lost execute bit fails, and so does a bit granted to
  // others.
  fs::permissions(dir / "stub",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  platform::OsError error;
  ASSERT_TRUE(WriteResourceTrailer(dir / "stub", dir / "out", {}, &error)) << error.Describe();
  EXPECT_EQ(fs::status(dir / "out").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  TrailerDirectory directory;
  EXPECT_TRUE(ReadResourceTrailer(dir / "out", &directory)) << "an empty trailer is a trailer";
  EXPECT_TRUE(directory.entries.empty());
#endif
}

}  // namespace
