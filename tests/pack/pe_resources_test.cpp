#include "tools/pack/pe_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_order.h"
#include "tests/support/test_files.h"

namespace {

using Bytes = std::vector<unsigned char>;
using platform::StoreU16;
using platform::StoreU32;
using testing_support::TempDir;
using testing_support::WriteBytes;

// The high bit of a directory entry's fields: its name is a string, its
// target a table.
constexpr uint32_t kNamed = 0x80000000u;
constexpr uint32_t kFolder = 0x80000000u;
constexpr uint32_t kSectionAddress = 0x1000;

// A resource directory laid out by hand, as offsets into its section.
class Directory {
 public:
  // Appends a table of `count` entries, each with `name` (an id, or
  // kNamed and the offset of a name) and leading to `target` (a data entry,
  // or kFolder and the offset of a table); gives the table's offset.
  uint32_t Table(size_t count, uint32_t name = 0, uint32_t target = 0) {
    uint32_t at = Append(Bytes(16 + count * 8));
    StoreU16(bytes_.data() + at + 14, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i)
      Point(at, i, name, target);
    return at;
  }
  void Point(uint32_t table, size_t index, uint32_t name, uint32_t target) {
    StoreU32(bytes_.data() + table + 16 + index * 8, name);
    StoreU32(bytes_.data() + table + 16 + index * 8 + 4, target);
  }
  // A name string of `units` letters.
  uint32_t Name(size_t units) {
    uint32_t at = Append(Bytes(2 + units * 2));
    StoreU16(bytes_.data() + at, static_cast<uint16_t>(units));
    for (size_t i = 0; i < units; ++i)
      StoreU16(bytes_.data() + at + 2 + i * 2, u'N');
    return at;
  }
  // A data entry for `size` bytes at the start of the section.
  uint32_t Data(uint32_t size) {
    uint32_t at = Append(Bytes(16));
    StoreU32(bytes_.data() + at, kSectionAddress);
    StoreU32(bytes_.data() + at + 4, size);
    return at;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  uint32_t Append(const Bytes& bytes) {
    // Linkers lay tables, names and data entries on 4-byte boundaries.
    bytes_.resize((bytes_.size() + 3) / 4 * 4);
    uint32_t at = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return at;
  }

  Bytes bytes_;
};

// A PE32+ image with `otherSections` sections of code before the one
// that holds `directory` (its root table first), at kSectionAddress in the
// image and at `*directoryAt` in the file. The others lie above it in the
// image and share its bytes in the file.
Bytes ExecutableWith(const Bytes& directory, size_t otherSections, uint32_t* directoryAt) {
  const uint32_t headers =
      static_cast<uint32_t>((0x58 + 240 + (otherSections + 1) * 40 + 0x1FF) / 0x200 * 0x200);
  const uint32_t raw = static_cast<uint32_t>((directory.size() + 0x1FF) / 0x200 * 0x200);
  Bytes image(headers + raw);
  unsigned char* at = image.data();
  at[0] = 'M';
  at[1] = 'Z';
  StoreU32(at + 0x3C, 0x40);
  unsigned char* pe = at + 0x40;
  pe[0] = 'P';
  pe[1] = 'E';
  StoreU16(pe + 4, 0x8664);                                    // machine
  StoreU16(pe + 6, static_cast<uint16_t>(otherSections + 1));  // sections
  StoreU16(pe + 20, 240);                                      // optional header size
  unsigned char* optional = pe + 24;
  StoreU16(optional, 0x20B);
  StoreU32(optional + 32, 0x1000);  // section alignment
  StoreU32(optional + 36, 0x200);   // file alignment
  StoreU32(optional + 108, 16);     // data directories
  StoreU32(optional + 112 + 2 * 8, kSectionAddress);
  StoreU32(optional + 112 + 2 * 8 + 4, static_cast<uint32_t>(directory.size()));
  const uint32_t above = (kSectionAddress + raw + 0xFFF) / 0x1000 * 0x1000;
  for (size_t i = 0; i <= otherSections; ++i) {
    unsigned char* section = optional + 240 + i * 40;
    const bool last = i == otherSections;
    std::copy_n(last ? ".rsrc" : ".text", 5, section);
    StoreU32(section + 8, last ? raw : 0x200);
    StoreU32(section + 12, last ? kSectionAddress : above + static_cast<uint32_t>(i) * 0x1000);
    StoreU32(section + 16, last ? raw : 0x200);
    StoreU32(section + 20, headers);
    StoreU32(section + 36, last ? 0x40000040 : 0x60000020);
  }
  std::copy(directory.begin(), directory.end(), image.begin() + headers);
  *directoryAt = headers;
  return image;
}

// One type named by `typeUnits` letters, with one name (7) in `languages`
// languages that all describe the same four bytes.
Bytes NamedType(size_t typeUnits, size_t languages) {
  Directory directory;
  uint32_t root = directory.Table(1);
  uint32_t names = directory.Table(1);
  uint32_t data = directory.Data(4);
  uint32_t leaves = directory.Table(languages, 1033, data);
  directory.Point(root, 0, kNamed | directory.Name(typeUnits), kFolder | names);
  directory.Point(names, 0, 7, kFolder | leaves);
  return directory.bytes();
}

// `count` types that all lead to one table of `count` names, which all
// lead to one empty table of languages: count * count visits.
Bytes SharedTables(size_t count) {
  Directory directory;
  uint32_t root = directory.Table(count);
  uint32_t names = directory.Table(count);
  uint32_t languages = directory.Table(0);
  for (size_t i = 0; i < count; ++i) {
    directory.Point(root, i, static_cast<uint32_t>(i + 1), kFolder | names);
    directory.Point(names, i, static_cast<uint32_t>(i + 1), kFolder | languages);
  }
  return directory.bytes();
}

// `count` types, each with one name in one language, all the same four
// bytes.
Bytes ManyTypes(size_t count) {
  Directory directory;
  uint32_t root = directory.Table(count);
  uint32_t names = directory.Table(1);
  uint32_t languages = directory.Table(1, 1033, directory.Data(4));
  for (size_t i = 0; i < count; ++i)
    directory.Point(root, i, static_cast<uint32_t>(i + 1), kFolder | names);
  directory.Point(names, 0, 7, kFolder | languages);
  return directory.bytes();
}

// Resource tables may point at one another freely, so that a file of a few
// kilobytes can describe an enormous tree by naming the same table or the
// same name string from every entry; and every entry's address is looked up
// among the sections, of which a file may list 65535. Listing such a file
// takes a moment, never minutes or gigabytes: what is implausibly large is
// refused at once, and a directory of the ordinary shape is listed.
TEST(PeResources, ListingStaysBoundedWhateverTheTablesPointAt) {
  TempDir dir;
  const struct {
    const char* label;
    Bytes directory;
    size_t otherSections;
    size_t listed;  // resources, or 0 when the file is refused
    std::u16string typeName;
  } cases[] = {
      {"a long type name with a few languages", NamedType(300, 3), 0, 3, std::u16string(300, u'N')},
      // 21000 resources behind 65535 sections: searched one section after
      // the other, 15 s of lookups for 2.7 MB.
      {"many resources behind many sections", ManyTypes(21000), 65534, 21000, u""},
      // 4 million visits from 32 KiB; walked, they took minutes.
      {"tables named from every entry", SharedTables(2000), 0, 0, u""},
      // Every leaf carries the name: 256 MiB of names from 140 KiB.
      {"a long name listed with every leaf", NamedType(65535, 2048), 0, 0, u""},
  };
  for (const auto& [label, directory, otherSections, listed, typeName] : cases) {
    SCOPED_TRACE(label);
    const std::string path = dir / "odd.exe";
    uint32_t directoryAt = 0;
    WriteBytes(path, ExecutableWith(directory, otherSections, &directoryAt));
    std::vector<pack::PeResource> resources;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const bool read = pack::ReadPeResources(path, &resources, &error);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), 5.0) << "seconds to list the directory";
    if (listed == 0) {
      EXPECT_FALSE(read);
      EXPECT_NE(error.find("implausibly large"), std::string::npos) << error;
      EXPECT_NE(error.find(path), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(resources.size(), listed);
    for (const pack::PeResource& resource : resources) {
      EXPECT_EQ(resource.type.name, typeName);
      EXPECT_EQ(resource.name.Describe(), "7");
      EXPECT_EQ(resource.size, 4u);
      ASSERT_EQ(resource.sourceOffset, directoryAt);
    }
  }
}

}  // namespace
