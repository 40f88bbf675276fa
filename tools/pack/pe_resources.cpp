#include "tools/pack/pe_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform/byte_order.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/tool_files.h"

namespace pack {
namespace {

using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;

// Offsets into the headers of a PE file.
constexpr uint32_t kDosLfanewOffset = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr size_t kResourceDirectory = 2;
constexpr size_t kSecurityDirectory = 4;
constexpr uint32_t kResourceSectionFlags = 0x40000040;  // initialized data, readable
constexpr char kResourceSectionName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
// The size of a page of memory, to which a section that the system should
// map rather than read is aligned in the file.
constexpr uint64_t kPageSize = 4096;
// The stub's old resource section keeps its bytes but no longer holds the
// directory; a different name keeps tools from taking it for the real one.
constexpr char kRetiredSectionName[8] = {'.', 'o', 'l', 'd', 'r', 's', 'r', 'c'};
constexpr uint32_t kHighBit = 0x80000000u;
// Bounds on the work of listing a resource directory. Its tables may point
// at one another in any way, so that a small file can name the same table
// or name string again and again; counting what is visited and copied keeps
// the time and memory of a listing bounded whatever the file says. Real
// executables stay far below both.
constexpr size_t kMaxResourceEntries = 65536;      // directory entries visited
constexpr size_t kMaxNameUnits = size_t{1} << 24;  // UTF-16 units of names read and listed
constexpr size_t kCopyChunk = 1 << 20;

struct Section {
  char name[8];
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t sizeOfRawData;
  uint32_t pointerToRawData;
  uint32_t characteristics;
  std::vector<unsigned char> header;  // the 40 bytes as read
};

struct DataDirectory {
  uint32_t address = 0;
  uint32_t size = 0;
};

struct PeLayout {
  uint64_t fileSize = 0;
  uint32_t peOffset = 0;
  uint16_t sectionCount = 0;
  uint16_t optionalHeaderSize = 0;
  uint32_t optionalHeaderOffset = 0;
  uint32_t sectionTableOffset = 0;
  uint16_t magic = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t directoryCountOffset = 0;
  uint32_t directoriesOffset = 0;
  uint32_t directoryCount = 0;
  uint32_t symbolTableOffset = 0;  // of the COFF symbol table, 0 if none
  std::vector<DataDirectory> directories;
  std::vector<Section> sections;

  uint32_t checksumOffset() const { return optionalHeaderOffset + 64; }
  uint32_t symbolPointerOffset() const { return peOffset + 4 + 8; }
  uint32_t sizeOfImageOffset() const { return optionalHeaderOffset + 56; }
  uint32_t sizeOfHeadersOffset() const { return optionalHeaderOffset + 60; }
  uint32_t sizeOfInitializedDataOffset() const { return optionalHeaderOffset + 8; }
};

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  if (alignment == 0)
    return value;
  return (value + alignment - 1) / alignment * alignment;
}

class FileReader {
 public:
  // The stub is opened as every input is, so that a FIFO named as one is
  // refused instead of waited on.
  bool Open(const std::string& path) {
    if (!platform::OpenInputFile(path, &in_, nullptr))
      return false;
    std::error_code failure;
    size_ = std::filesystem::file_size(path, failure);
    return !failure;
  }
  uint64_t size() const { return size_; }
  // Windows does not replace a file that is still open.
  void Close() { in_.Close(); }
  bool ReadAt(uint64_t offset, size_t count, unsigned char* out) {
    if (offset > size_ || count > size_ - offset)
      return false;
    return in_.SeekTo(offset) && in_.Read(out, count) == count;
  }
  bool ReadAt(uint64_t offset, size_t count, std::vector<unsigned char>* out) {
    // A size read from the file is checked before anything is allocated.
    if (offset > size_ || count > size_ - offset)
      return false;
    out->resize(count);
    return ReadAt(offset, count, out->data());
  }

 private:
  platform::FileStream in_;
  uint64_t size_ = 0;
};

bool ParseLayout(FileReader& file, PeLayout* layout, std::string* error) {
  const std::string notPe = "not a Windows executable (no PE header)";
  layout->fileSize = file.size();
  unsigned char dos[64];
  if (!file.ReadAt(0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') {
    *error = notPe;
    return false;
  }
  layout->peOffset = LoadU32(dos + kDosLfanewOffset);
  unsigned char coff[4 + kCoffHeaderSize];
  if (!file.ReadAt(layout->peOffset, sizeof coff, coff) || std::memcmp(coff, "PE\0\0", 4) != 0) {
    *error = notPe;
    return false;
  }
  layout->sectionCount = LoadU16(coff + 4 + 2);
  layout->symbolTableOffset = LoadU32(coff + 4 + 8);
  layout->optionalHeaderSize = LoadU16(coff + 4 + 16);
  layout->optionalHeaderOffset = layout->peOffset + 4 + kCoffHeaderSize;
  layout->sectionTableOffset = layout->optionalHeaderOffset + layout->optionalHeaderSize;
  std::vector<unsigned char> optional;
  if (layout->optionalHeaderSize < 96 ||
      !file.ReadAt(layout->optionalHeaderOffset, layout->optionalHeaderSize, &optional)) {
    *error = "the PE optional header is missing or cut short";
    return false;
  }
  layout->magic = LoadU16(optional.data());
  size_t countAt = 0;
  if (layout->magic == kPe32Magic) {
    countAt = 92;
  } else if (layout->magic == kPe32PlusMagic) {
    countAt = 108;
  } else {
    *error = "unknown PE optional header kind " + std::to_string(layout->magic);
    return false;
  }
  if (optional.size() < countAt + 4) {
    *error = "the PE optional header is cut short";
    return false;
  }
  layout->sectionAlignment = LoadU32(optional.data() + 32);
  layout->fileAlignment = LoadU32(optional.data() + 36);
  layout->directoryCountOffset = layout->optionalHeaderOffset + static_cast<uint32_t>(countAt);
  layout->directoriesOffset = layout->directoryCountOffset + 4;
  uint32_t count = LoadU32(optional.data() + countAt);
  size_t room = (optional.size() - countAt - 4) / 8;
  layout->directoryCount = static_cast<uint32_t>(std::min<size_t>(count, room));
  for (uint32_t i = 0; i < layout->directoryCount; ++i) {
    const unsigned char* at = optional.data() + countAt + 4 + i * 8;
    layout->directories.push_back(DataDirectory{LoadU32(at), LoadU32(at + 4)});
  }
  if (layout->fileAlignment == 0 || layout->sectionAlignment == 0) {
    *error = "the PE header gives no alignment";
    return false;
  }
  for (uint16_t i = 0; i < layout->sectionCount; ++i) {
    Section section;
    if (!file.ReadAt(layout->sectionTableOffset + i * kSectionHeaderSize, kSectionHeaderSize,
                     &section.header)) {
      *error = "the PE section table is cut short";
      return false;
    }
    const unsigned char* h = section.header.data();
    std::memcpy(section.name, h, 8);
    section.virtualSize = LoadU32(h + 8);
    section.virtualAddress = LoadU32(h + 12);
    section.sizeOfRawData = LoadU32(h + 16);
    section.pointerToRawData = LoadU32(h + 20);
    section.characteristics = LoadU32(h + 36);
    layout->sections.push_back(std::move(section));
  }
  return true;
}

// Opens a PE file and reads its layout; errors name the file.
bool OpenLayout(const std::string& path, FileReader* file, PeLayout* layout, std::string* error) {
  if (!file->Open(path)) {
    *error = "cannot open '" + path + "'";
    return false;
  }
  if (!ParseLayout(*file, layout, error)) {
    *error = "'" + path + "': " + *error;
    return false;
  }
  return true;
}

// Which section's file data holds each image address: the first section in
// the table whose data covers it, since the sections of a damaged file may
// overlap. A resource listing looks up an address for every entry, and a
// file may list 65535 sections, so the answer is worked out once as
// disjoint pieces sorted by address and found by binary search.
class SectionMap {
 public:
  explicit SectionMap(const std::vector<Section>& sections) {
    struct Bound {
      uint64_t at;
      size_t section;
      bool opens;
    };
    std::vector<Bound> bounds;
    for (size_t i = 0; i < sections.size(); ++i) {
      if (sections[i].sizeOfRawData == 0)
        continue;
      const uint64_t start = sections[i].virtualAddress;
      bounds.push_back(Bound{start, i, true});
      bounds.push_back(Bound{start + sections[i].sizeOfRawData, i, false});
    }
    std::sort(bounds.begin(), bounds.end(),
              [](const Bound& a, const Bound& b) { return a.at < b.at; });
    std::set<size_t> covering;
    for (size_t i = 0; i < bounds.size();) {
      const uint64_t at = bounds[i].at;
      for (; i < bounds.size() && bounds[i].at == at; ++i) {
        if (bounds[i].opens)
          covering.insert(bounds[i].section);
        else
          covering.erase(bounds[i].section);
      }
      if (!covering.empty() && i < bounds.size())
        pieces_.push_back(Piece{at, bounds[i].at, &sections[*covering.begin()]});
    }
  }

  // The section whose data holds `address`; null if none does.
  const Section* Find(uint32_t address) const {
    auto after =
        std::upper_bound(pieces_.begin(), pieces_.end(), address,
                         [](uint64_t value, const Piece& piece) { return value < piece.start; });
    if (after == pieces_.begin())
      return nullptr;
    const Piece& piece = *(after - 1);
    return address < piece.end ? piece.section : nullptr;
  }

 private:
  struct Piece {
    uint64_t start;
    uint64_t end;
    const Section* section;
  };
  std::vector<Piece> pieces_;  // by address, disjoint
};

// Where the bytes of an image address lie in the file; false if the address
// is not backed by file data for `count` bytes.
bool AddressToOffset(const PeLayout& layout, const SectionMap& map, uint32_t address,
                     uint64_t count, uint64_t* offset) {
  const Section* section = map.Find(address);
  if (section == nullptr)
    return false;
  uint64_t within = address - section->virtualAddress;
  if (count > section->sizeOfRawData - within)
    return false;
  *offset = section->pointerToRawData + within;
  return *offset + count <= layout.fileSize;
}

struct TreeReader {
  FileReader* file;
  const PeLayout* layout;
  const SectionMap* sections;
  const std::string* path;
  uint32_t rootAddress;
  std::vector<PeResource>* out;
  std::string* error;
  size_t entriesLeft = kMaxResourceEntries;
  size_t nameUnitsLeft = kMaxNameUnits;

  // Takes `amount` from what is left of a bound; false once it runs out.
  bool Spend(size_t amount, size_t* left) {
    if (amount > *left) {
      *error = "the resource directory is implausibly large";
      return false;
    }
    *left -= amount;
    return true;
  }

  bool Read(uint32_t offset, size_t count, std::vector<unsigned char>* bytes) {
    uint64_t fileOffset = 0;
    if (!AddressToOffset(*layout, *sections, rootAddress + offset, count, &fileOffset) ||
        !file->ReadAt(fileOffset, count, bytes)) {
      *error = "the resource directory points outside the file";
      return false;
    }
    return true;
  }

  bool ReadKey(const unsigned char* entry, ResourceKey* key) {
    uint32_t value = LoadU32(entry);
    if ((value & kHighBit) == 0) {
      *key = ResourceKey::Number(value & 0xFFFF);
      return true;
    }
    std::vector<unsigned char> length;
    if (!Read(value & ~kHighBit, 2, &length))
      return false;
    std::vector<unsigned char> units;
    uint16_t count = LoadU16(length.data());
    if (!Spend(count, &nameUnitsLeft))
      return false;
    if (count > 0 && !Read((value & ~kHighBit) + 2, count * 2u, &units))
      return false;
    key->isName = true;
    key->id = 0;
    key->name.clear();
    for (uint16_t i = 0; i < count; ++i)
      key->name.push_back(LoadU16(units.data() + i * 2));
    return true;
  }

  // Levels: 0 type, 1 name, 2 language.
  bool Walk(uint32_t offset, int level, PeResource* current) {
    std::vector<unsigned char> head;
    if (!Read(offset, 16, &head))
      return false;
    size_t entries = static_cast<size_t>(LoadU16(head.data() + 12)) + LoadU16(head.data() + 14);
    if (!Spend(entries, &entriesLeft))
      return false;
    std::vector<unsigned char> table;
    if (entries > 0 && !Read(offset + 16, entries * 8, &table))
      return false;
    for (size_t i = 0; i < entries; ++i) {
      const unsigned char* entry = table.data() + i * 8;
      uint32_t target = LoadU32(entry + 4);
      if (level == 0 && !ReadKey(entry, &current->type))
        return false;
      if (level == 1 && !ReadKey(entry, &current->name))
        return false;
      if (level == 2)
        current->language = LoadU32(entry) & 0xFFFF;
      bool isDirectory = (target & kHighBit) != 0;
      if (level < 2) {
        if (!isDirectory) {
          *error = "the resource directory has a leaf where a folder belongs";
          return false;
        }
        if (!Walk(target & ~kHighBit, level + 1, current))
          return false;
        continue;
      }
      if (isDirectory) {
        *error = "the resource directory nests deeper than three levels";
        return false;
      }
      std::vector<unsigned char> data;
      if (!Read(target, 16, &data) ||
          !Spend(current->type.name.size() + current->name.name.size(), &nameUnitsLeft)) {
        return false;
      }
      PeResource leaf = *current;
      uint32_t address = LoadU32(data.data());
      leaf.size = LoadU32(data.data() + 4);
      leaf.codePage = LoadU32(data.data() + 8);
      leaf.sourcePath = *path;
      if (!AddressToOffset(*layout, *sections, address, leaf.size, &leaf.sourceOffset)) {
        *error = "resource " + leaf.type.Describe() + "/" + leaf.name.Describe() +
                 " lies outside the file";
        return false;
      }
      out->push_back(std::move(leaf));
    }
    return true;
  }
};

bool ReadResourcesOf(FileReader& file, const PeLayout& layout, const std::string& path,
                     std::vector<PeResource>* resources, std::string* error) {
  resources->clear();
  if (layout.directoryCount <= kResourceDirectory ||
      layout.directories[kResourceDirectory].address == 0) {
    return true;  // no resources at all
  }
  PeResource current;
  const SectionMap sections(layout.sections);
  TreeReader reader{
      &file,     &layout, &sections, &path, layout.directories[kResourceDirectory].address,
      resources, error};
  return reader.Walk(0, 0, &current);
}

// --- the new directory ---------------------------------------------------

struct NameNode {
  ResourceKey key;
  std::vector<const PeResource*> languages;  // by language
};
struct TypeNode {
  ResourceKey key;
  std::vector<NameNode> names;
};

struct BuiltDirectory {
  std::vector<unsigned char> head;  // tables, data entries and names
  std::vector<uint32_t> blobOffsets;
  std::vector<const PeResource*> blobs;
  uint32_t totalSize = 0;  // head and blobs
};

std::vector<TypeNode> GroupResources(const std::vector<PeResource>& resources) {
  std::vector<const PeResource*> sorted;
  for (const PeResource& resource : resources)
    sorted.push_back(&resource);
  std::stable_sort(sorted.begin(), sorted.end(), [](const PeResource* a, const PeResource* b) {
    if (!(a->type == b->type))
      return a->type < b->type;
    if (!(a->name == b->name))
      return a->name < b->name;
    return a->language < b->language;
  });
  std::vector<TypeNode> types;
  for (const PeResource* resource : sorted) {
    if (types.empty() || !(types.back().key == resource->type)) {
      types.push_back(TypeNode{resource->type, {}});
    }
    std::vector<NameNode>& names = types.back().names;
    if (names.empty() || !(names.back().key == resource->name)) {
      names.push_back(NameNode{resource->name, {}});
    }
    std::vector<const PeResource*>& languages = names.back().languages;
    // A later resource with the same type, name and language replaces the
    // earlier one.
    if (!languages.empty() && languages.back()->language == resource->language) {
      languages.back() = resource;
    } else {
      languages.push_back(resource);
    }
  }
  return types;
}

size_t TableSize(size_t entries) {
  return 16 + entries * 8;
}

BuiltDirectory BuildDirectory(const std::vector<PeResource>& resources, uint32_t sectionAddress) {
  std::vector<TypeNode> types = GroupResources(resources);

  // Tables first (root, then every type's, then every name's), then the
  // data entries, then the name strings, then the data itself.
  size_t tablesSize = TableSize(types.size());
  size_t leafCount = 0;
  for (const TypeNode& type : types) {
    tablesSize += TableSize(type.names.size());
    for (const NameNode& name : type.names) {
      tablesSize += TableSize(name.languages.size());
      leafCount += name.languages.size();
    }
  }
  size_t dataEntriesAt = tablesSize;
  size_t stringsAt = dataEntriesAt + leafCount * 16;
  std::vector<unsigned char> strings;
  std::map<std::u16string, uint32_t> stringOffsets;
  auto stringOffset = [&](const std::u16string& name) {
    auto found = stringOffsets.find(name);
    if (found != stringOffsets.end())
      return found->second;
    uint32_t at = static_cast<uint32_t>(stringsAt + strings.size());
    unsigned char unit[2];
    StoreU16(unit, static_cast<uint16_t>(name.size()));
    strings.insert(strings.end(), unit, unit + 2);
    for (char16_t c : name) {
      StoreU16(unit, static_cast<uint16_t>(c));
      strings.insert(strings.end(), unit, unit + 2);
    }
    stringOffsets[name] = at;
    return at;
  };
  for (const TypeNode& type : types) {
    if (type.key.isName)
      stringOffset(type.key.name);
    for (const NameNode& name : type.names) {
      if (name.key.isName)
        stringOffset(name.key.name);
    }
  }

  BuiltDirectory built;
  size_t headSize = AlignUp(stringsAt + strings.size(), 8);
  built.head.assign(headSize, 0);
  std::memcpy(built.head.data() + stringsAt, strings.data(), strings.size());

  auto writeTable = [&](size_t at, const std::vector<ResourceKey>& keys,
                        const std::vector<uint32_t>& targets) {
    unsigned char* table = built.head.data() + at;
    uint16_t named = 0;
    for (const ResourceKey& key : keys)
      named += key.isName ? 1 : 0;
    StoreU16(table + 12, named);
    StoreU16(table + 14, static_cast<uint16_t>(keys.size() - named));
    for (size_t i = 0; i < keys.size(); ++i) {
      uint32_t name = keys[i].isName ? (kHighBit | stringOffset(keys[i].name)) : keys[i].id;
      StoreU32(table + 16 + i * 8, name);
      StoreU32(table + 16 + i * 8 + 4, targets[i]);
    }
  };

  uint64_t blobAt = headSize;
  size_t nextTable = TableSize(types.size());
  size_t nextLeaf = 0;
  std::vector<ResourceKey> typeKeys;
  std::vector<uint32_t> typeTargets;
  for (const TypeNode& type : types) {
    typeKeys.push_back(type.key);
    size_t typeTable = nextTable;
    typeTargets.push_back(kHighBit | static_cast<uint32_t>(typeTable));
    nextTable += TableSize(type.names.size());
    std::vector<ResourceKey> nameKeys;
    std::vector<uint32_t> nameTargets;
    for (const NameNode& name : type.names) {
      nameKeys.push_back(name.key);
      size_t nameTable = nextTable;
      nameTargets.push_back(kHighBit | static_cast<uint32_t>(nameTable));
      nextTable += TableSize(name.languages.size());
      std::vector<ResourceKey> languageKeys;
      std::vector<uint32_t> languageTargets;
      for (const PeResource* resource : name.languages) {
        size_t entryAt = dataEntriesAt + 16 * nextLeaf++;
        languageKeys.push_back(ResourceKey::Number(resource->language));
        languageTargets.push_back(static_cast<uint32_t>(entryAt));
        uint64_t size = resource->sourcePath.empty() ? resource->bytes.size() : resource->size;
        StoreU32(built.head.data() + entryAt, static_cast<uint32_t>(sectionAddress + blobAt));
        StoreU32(built.head.data() + entryAt + 4, static_cast<uint32_t>(size));
        StoreU32(built.head.data() + entryAt + 8, resource->codePage);
        built.blobOffsets.push_back(static_cast<uint32_t>(blobAt));
        built.blobs.push_back(resource);
        blobAt = AlignUp(blobAt + size, 8);
      }
      writeTable(nameTable, languageKeys, languageTargets);
    }
    writeTable(typeTable, nameKeys, nameTargets);
  }
  writeTable(0, typeKeys, typeTargets);
  built.totalSize = static_cast<uint32_t>(blobAt);
  return built;
}

// --- writing -------------------------------------------------------------

uint32_t ChecksumOf(platform::FileStream& in, uint64_t checksumOffset, bool* ok) {
  *ok = false;
  std::vector<unsigned char> buffer(kCopyChunk);
  uint64_t sum = 0;
  uint64_t position = 0;
  unsigned char pending = 0;
  bool hasPending = false;
  auto addWord = [&](uint64_t at, uint32_t word) {
    // The checksum field itself counts as zero.
    if (at >= checksumOffset && at < checksumOffset + 4)
      word = 0;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  };
  for (;;) {
    size_t got = in.Read(buffer.data(), buffer.size());
    if (got == 0)
      break;
    size_t i = 0;
    if (hasPending) {
      addWord(position - 1, static_cast<uint32_t>(pending | buffer[0] << 8));
      hasPending = false;
      i = 1;
    }
    for (; i + 1 < got; i += 2) {
      addWord(position + i, static_cast<uint32_t>(buffer[i] | buffer[i + 1] << 8));
    }
    if (i < got) {
      pending = buffer[i];
      hasPending = true;
    }
    position += got;
  }
  if (in.Failed())
    return 0;
  if (hasPending)
    addWord(position - 1, pending);
  sum = (sum & 0xFFFF) + (sum >> 16);
  *ok = true;
  return static_cast<uint32_t>(sum + position);
}

// The stamped updater as it is written: a file made new beside the output,
// never through a link planted in its place, renamed over the output once
// complete.
class OutputFile {
 public:
  bool Open(const std::string& target, platform::OsError* error) {
    return platform::CreateFileBeside(target, &path_, &out_, error);
  }
  const std::string& path() const { return path_; }
  bool Write(const void* data, size_t size) {
    written_ += size;
    return out_.Write(data, size);
  }
  bool Zeros(uint64_t count) {
    static const unsigned char zeros[4096] = {};
    while (count > 0) {
      size_t step = static_cast<size_t>(std::min<uint64_t>(count, sizeof zeros));
      if (!Write(zeros, step))
        return false;
      count -= step;
    }
    return true;
  }
  bool CopyFrom(const std::string& path, uint64_t offset, uint64_t count) {
    platform::FileStream in;
    if (!platform::OpenInputFile(path, &in, nullptr) || !in.Skip(offset))
      return false;
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(count, kCopyChunk)));
    while (count > 0) {
      size_t step = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
      if (in.Read(buffer.data(), step) != step)
        return false;
      if (!Write(buffer.data(), step))
        return false;
      count -= step;
    }
    return true;
  }
  // The checksum of what was written, read back through the same handle.
  uint32_t Checksum(uint64_t checksumOffset, bool* ok) {
    *ok = false;
    if (std::fflush(out_.Handle()) != 0 || !out_.SeekTo(0))
      return 0;
    return ChecksumOf(out_, checksumOffset, ok);
  }
  // Overwrites bytes in place.
  bool Patch(uint64_t offset, const unsigned char* bytes, size_t count) {
    return out_.SeekTo(offset) && out_.Write(bytes, count);
  }
  bool SetMode(unsigned mode, platform::OsError* error) {
    return platform::SetModeOf(out_, mode, path_, error);
  }
  bool Close() { return out_.Close(); }
  uint64_t written() const { return written_; }

 private:
  platform::FileStream out_;
  std::string path_;
  uint64_t written_ = 0;
};

// The bytes of the stub that follow its sections' data: the COFF symbol
// table with its string table, which the MinGW linker leaves in an image
// that keeps its symbols, or anything else appended to it. They may hold
// the data of a dropped section (an old package) in between, which is left
// out.
class FileTail {
 public:
  FileTail(uint64_t from, uint64_t to, uint64_t skipFrom, uint64_t skipTo) {
    if (skipFrom < skipTo && skipFrom < to && skipTo > from) {
      Add(from, std::min(skipFrom, to));
      Add(std::max(skipTo, from), to);
    } else {
      Add(from, to);
    }
  }
  uint64_t size() const {
    uint64_t total = 0;
    for (const Piece& piece : pieces_)
      total += piece.to - piece.from;
    return total;
  }
  // Where a byte at `offset` of the stub lands when the tail is written from
  // `start` on; false if that byte is not part of the tail.
  bool Translate(uint64_t offset, uint64_t start, uint64_t* moved) const {
    for (const Piece& piece : pieces_) {
      if (offset >= piece.from && offset < piece.to) {
        *moved = start + (offset - piece.from);
        return true;
      }
      start += piece.to - piece.from;
    }
    return false;
  }
  template <typename Copy>
  bool WriteWith(Copy copy) const {
    for (const Piece& piece : pieces_) {
      if (!copy(piece.from, piece.to - piece.from))
        return false;
    }
    return true;
  }

 private:
  struct Piece {
    uint64_t from;
    uint64_t to;
  };
  void Add(uint64_t from, uint64_t to) {
    if (from < to)
      pieces_.push_back(Piece{from, to});
  }
  std::vector<Piece> pieces_;
};

// True if a data directory other than the resource one points into the
// section: then the section cannot be dropped.
bool SectionHoldsOtherData(const PeLayout& layout, const Section& section) {
  uint64_t end =
      section.virtualAddress + std::max<uint64_t>(section.virtualSize, section.sizeOfRawData);
  for (uint32_t i = 0; i < layout.directoryCount; ++i) {
    if (i == kResourceDirectory || i == kSecurityDirectory)
      continue;
    const DataDirectory& directory = layout.directories[i];
    if (directory.address == 0 && directory.size == 0)
      continue;
    if (directory.address >= section.virtualAddress && directory.address < end)
      return true;
  }
  return false;
}

}  // namespace

ResourceKey ResourceKey::Number(uint32_t id) {
  ResourceKey key;
  key.id = id;
  return key;
}

ResourceKey ResourceKey::Name(const std::string& asciiName) {
  ResourceKey key;
  key.isName = true;
  for (char c : asciiName) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
      u = static_cast<unsigned char>(u - 'a' + 'A');
    key.name.push_back(static_cast<char16_t>(u));
  }
  return key;
}

std::string ResourceKey::Describe() const {
  if (!isName)
    return std::to_string(id);
  std::string text;
  for (char16_t c : name)
    text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return text;
}

bool operator==(const ResourceKey& a, const ResourceKey& b) {
  if (a.isName != b.isName)
    return false;
  return a.isName ? a.name == b.name : a.id == b.id;
}

bool operator<(const ResourceKey& a, const ResourceKey& b) {
  if (a.isName != b.isName)
    return a.isName;
  if (!a.isName)
    return a.id < b.id;
  // The system looks names up by binary search over upper-cased units, a
  // shorter name before a longer one that starts with it.
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; };
  size_t common = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < common; ++i) {
    auto x = upper(a.name[i]);
    auto y = upper(b.name[i]);
    if (x != y)
      return x < y;
  }
  return a.name.size() < b.name.size();
}

bool LooksLikePe(const std::string& path) {
  FileReader file;
  if (!file.Open(path))
    return false;
  PeLayout layout;
  std::string ignored;
  return ParseLayout(file, &layout, &ignored);
}

bool ReadPeResources(const std::string& path, std::vector<PeResource>* resources,
                     std::string* error) {
  FileReader file;
  PeLayout layout;
  if (!OpenLayout(path, &file, &layout, error))
    return false;
  if (!ReadResourcesOf(file, layout, path, resources, error)) {
    *error = "'" + path + "': " + *error;
    return false;
  }
  return true;
}

bool ReadPeCertificateTable(const std::string& path, std::vector<unsigned char>* table,
                            std::string* error) {
  table->clear();
  FileReader file;
  PeLayout layout;
  if (!OpenLayout(path, &file, &layout, error))
    return false;
  if (layout.directoryCount <= kSecurityDirectory ||
      layout.directories[kSecurityDirectory].size == 0) {
    return true;
  }
  // Unlike every other directory, this one gives a file offset, not an
  // address in the image.
  const DataDirectory& certificates = layout.directories[kSecurityDirectory];
  if (!file.ReadAt(certificates.address, certificates.size, table)) {
    *error = "'" + path + "': the certificate table lies outside the file";
    return false;
  }
  return true;
}

uint32_t ComputePeChecksum(const std::string& path, uint64_t checksumOffset, bool* ok) {
  *ok = false;
  platform::FileStream in;
  if (!platform::OpenInputFile(path, &in, nullptr))
    return 0;
  return ChecksumOf(in, checksumOffset, ok);
}

bool WritePeWithResources(const std::string& stubPath, const std::string& outPath,
                          const std::vector<PeResource>& resources, std::vector<std::string>* notes,
                          std::string* error) {
  FileReader file;
  PeLayout layout;
  if (!OpenLayout(stubPath, &file, &layout, error))
    return false;
  if (layout.directoryCount <= kResourceDirectory) {
    *error = "'" + stubPath + "': the PE header has no slot for a resource directory";
    return false;
  }
  uint64_t keepEnd = layout.fileSize;

  // An Authenticode signature covers the image as it was; after the change
  // it would no longer match, so it goes.
  bool dropSignature = layout.directoryCount > kSecurityDirectory &&
                       layout.directories[kSecurityDirectory].size != 0;
  if (dropSignature) {
    const DataDirectory& signature = layout.directories[kSecurityDirectory];
    // The signature normally ends the file; only then are its bytes cut.
    if (signature.address < keepEnd &&
        AlignUp(static_cast<uint64_t>(signature.address) + signature.size, 8) >= keepEnd) {
      keepEnd = signature.address;
    }
    if (notes != nullptr) {
      notes->push_back("'" + stubPath +
                       "' carried an Authenticode signature; it was removed because it would no "
                       "longer match. Sign the updater again.");
    }
  }

  // The old directory's section is dropped when it is the last section and
  // holds nothing else; re-stamping an updater thus replaces its package
  // instead of piling up sections.
  std::vector<Section> sections = layout.sections;
  uint32_t oldResources = layout.directories[kResourceDirectory].address;
  uint32_t droppedRawSize = 0;
  uint64_t droppedFrom = 0;
  uint64_t droppedTo = 0;
  int retired = -1;
  if (oldResources != 0) {
    for (size_t i = 0; i < sections.size(); ++i) {
      const Section& section = sections[i];
      uint64_t end =
          section.virtualAddress + std::max<uint64_t>(section.virtualSize, section.sizeOfRawData);
      if (oldResources < section.virtualAddress || oldResources >= end)
        continue;
      if (i + 1 == sections.size() && !SectionHoldsOtherData(layout, section)) {
        droppedRawSize = section.sizeOfRawData;
        droppedFrom = section.pointerToRawData;
        droppedTo = droppedFrom + section.sizeOfRawData;
        sections.pop_back();
      } else if (std::memcmp(section.name, kResourceSectionName, 8) == 0) {
        retired = static_cast<int>(i);
      }
      break;
    }
  }

  // Room for one more section header between the table and the first
  // section's data.
  uint64_t firstData = layout.fileSize;
  for (const Section& section : layout.sections) {
    if (section.sizeOfRawData != 0 && section.pointerToRawData != 0) {
      firstData = std::min<uint64_t>(firstData, section.pointerToRawData);
    }
  }
  uint64_t headerAt = layout.sectionTableOffset + sections.size() * kSectionHeaderSize;
  uint64_t headerEnd = headerAt + kSectionHeaderSize;
  if (headerEnd > firstData) {
    *error = "'" + stubPath + "' has no room for another section header";
    return false;
  }
  std::vector<unsigned char> headers;
  uint64_t headersSize = std::max<uint64_t>(
      headerEnd, layout.sectionTableOffset + layout.sections.size() * kSectionHeaderSize);
  if (!file.ReadAt(0, static_cast<size_t>(headersSize), &headers)) {
    *error = "cannot read the headers of '" + stubPath + "'";
    return false;
  }
  if (sections.size() == layout.sections.size()) {
    for (uint64_t i = headerAt; i < headerEnd; ++i) {
      if (headers[i] != 0) {
        *error = "'" + stubPath + "' keeps data behind its section table; no room for a section";
        return false;
      }
    }
  }

  // The new section's data follows the last section's, where the PE layout
  // has it and where other readers look for it; whatever came after the
  // sections (a symbol table) moves behind the new section. Readers that
  // bound file offsets by the image size (wrestool among them) stop short of
  // a section placed after a large symbol table.
  uint64_t dataEnd = headers.size();
  for (const Section& section : sections) {
    if (section.sizeOfRawData != 0) {
      dataEnd = std::max<uint64_t>(
          dataEnd, static_cast<uint64_t>(section.pointerToRawData) + section.sizeOfRawData);
    }
  }
  if (dataEnd > layout.fileSize) {
    *error = "'" + stubPath + "': the data of its sections runs past the end of the file";
    return false;
  }
  // The resource section starts on a page of the file of its own, so that
  // the system maps the package into the updater's memory as the file's
  // pages, read when touched, instead of reading all of it when the
  // updater starts (Wine reads a section whose place in the file is not a
  // page's start); the updater reads the package from its file in pieces
  // and never touches most of those pages.
  const uint64_t rawAlignment = std::max<uint64_t>(layout.fileAlignment, kPageSize);
  // A dropped section written by this packer starts after the padding that
  // aligned it (to the file alignment in updaters stamped before sections
  // began on a page); that padding goes with it.
  if (droppedTo != 0 && (droppedFrom == AlignUp(dataEnd, layout.fileAlignment) ||
                         droppedFrom == AlignUp(dataEnd, rawAlignment)))
    droppedFrom = dataEnd;
  FileTail tail(dataEnd, keepEnd, droppedFrom, droppedTo);

  uint64_t imageEnd = 0;
  for (const Section& section : sections) {
    uint64_t size = section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
    imageEnd = std::max<uint64_t>(imageEnd, section.virtualAddress + size);
  }
  uint32_t sectionAddress = static_cast<uint32_t>(AlignUp(imageEnd, layout.sectionAlignment));
  if (sections.size() < layout.sections.size()) {
    sectionAddress = layout.sections.back().virtualAddress;
  }

  std::vector<PeResource> sized = resources;
  for (PeResource& resource : sized) {
    if (resource.sourcePath.empty()) {
      resource.size = resource.bytes.size();
      continue;
    }
    if (resource.size > 0xFFFFFFF0ull) {
      *error = "resource " + resource.type.Describe() + " is too large for a PE image";
      return false;
    }
  }
  BuiltDirectory built = BuildDirectory(sized, sectionAddress);
  uint64_t rawPointer = AlignUp(dataEnd, rawAlignment);
  uint64_t rawSize = AlignUp(built.totalSize, layout.fileAlignment);
  uint64_t tailStart = rawPointer + rawSize;
  uint64_t newImageSize =
      AlignUp(static_cast<uint64_t>(sectionAddress) + built.totalSize, layout.sectionAlignment);
  if (tailStart + tail.size() > 0xFFFFFFFFull || newImageSize > 0xFFFFFFFFull) {
    *error = "the stamped updater would exceed the 4 GiB that a PE image can address";
    return false;
  }

  // The new headers.
  unsigned char section[kSectionHeaderSize] = {};
  std::memcpy(section, kResourceSectionName, 8);
  StoreU32(section + 8, built.totalSize);
  StoreU32(section + 12, sectionAddress);
  StoreU32(section + 16, static_cast<uint32_t>(rawSize));
  StoreU32(section + 20, static_cast<uint32_t>(rawPointer));
  StoreU32(section + 36, kResourceSectionFlags);
  std::memcpy(headers.data() + headerAt, section, sizeof section);
  if (retired >= 0) {
    std::memcpy(headers.data() + layout.sectionTableOffset + retired * kSectionHeaderSize,
                kRetiredSectionName, 8);
  }
  StoreU16(headers.data() + layout.peOffset + 4 + 2, static_cast<uint16_t>(sections.size() + 1));
  StoreU32(headers.data() + layout.sizeOfImageOffset(), static_cast<uint32_t>(newImageSize));
  uint32_t sizeOfHeaders = LoadU32(headers.data() + layout.sizeOfHeadersOffset());
  if (headerEnd > sizeOfHeaders) {
    StoreU32(headers.data() + layout.sizeOfHeadersOffset(),
             static_cast<uint32_t>(AlignUp(headerEnd, layout.fileAlignment)));
  }
  uint32_t initialized = LoadU32(headers.data() + layout.sizeOfInitializedDataOffset());
  StoreU32(headers.data() + layout.sizeOfInitializedDataOffset(),
           static_cast<uint32_t>(initialized - droppedRawSize + rawSize));
  unsigned char* directories = headers.data() + layout.directoriesOffset;
  StoreU32(directories + kResourceDirectory * 8, sectionAddress);
  StoreU32(directories + kResourceDirectory * 8 + 4, built.totalSize);
  if (dropSignature) {
    StoreU32(directories + kSecurityDirectory * 8, 0);
    StoreU32(directories + kSecurityDirectory * 8 + 4, 0);
  }
  // The symbol table follows its bytes; one that is not kept is gone.
  if (layout.symbolTableOffset >= dataEnd) {
    uint64_t moved = 0;
    bool kept = tail.Translate(layout.symbolTableOffset, tailStart, &moved);
    StoreU32(headers.data() + layout.symbolPointerOffset(),
             kept ? static_cast<uint32_t>(moved) : 0);
    if (!kept)
      StoreU32(headers.data() + layout.symbolPointerOffset() + 4, 0);
  }
  StoreU32(headers.data() + layout.checksumOffset(), 0);

  file.Close();
  OutputFile out;
  platform::OsError creating;
  if (!out.Open(outPath, &creating)) {
    *error = creating.Describe();
    return false;
  }
  const std::string& temporary = out.path();
  auto fail = [&](const std::string& message) {
    *error = message;
    out.Close();
    std::remove(temporary.c_str());
    return false;
  };
  if (!out.Write(headers.data(), headers.size()) ||
      !out.CopyFrom(stubPath, headers.size(), dataEnd - headers.size()) ||
      !out.Zeros(rawPointer - dataEnd) || !out.Write(built.head.data(), built.head.size())) {
    return fail("cannot write '" + temporary + "'");
  }
  for (size_t i = 0; i < built.blobs.size(); ++i) {
    const PeResource& resource = *built.blobs[i];
    uint64_t at = rawPointer + built.blobOffsets[i];
    if (!out.Zeros(at - out.written()))
      return fail("cannot write '" + temporary + "'");
    bool copied = resource.sourcePath.empty()
                      ? out.Write(resource.bytes.data(), resource.bytes.size())
                      : out.CopyFrom(resource.sourcePath, resource.sourceOffset, resource.size);
    if (!copied) {
      return fail("cannot copy resource " + resource.type.Describe() + "/" +
                  resource.name.Describe() + " into '" + temporary + "'");
    }
  }
  if (!out.Zeros(tailStart - out.written()) || !tail.WriteWith([&](uint64_t from, uint64_t count) {
        return out.CopyFrom(stubPath, from, count);
      })) {
    return fail("cannot write '" + temporary + "'");
  }

  bool ok = false;
  uint32_t checksum = out.Checksum(layout.checksumOffset(), &ok);
  unsigned char checksumBytes[4];
  StoreU32(checksumBytes, checksum);
  if (!ok || !out.Patch(layout.checksumOffset(), checksumBytes, 4)) {
    return fail("cannot write the checksum of '" + temporary + "'");
  }
  // The updater is as executable as its stub, set through the handle.
  platform::OsError mode;
  if (!out.SetMode(platform::ModeOf(stubPath), &mode))
    return fail(mode.Describe());
  if (!out.Close())
    return fail("cannot write '" + temporary + "'");
  if (!platform::MoveFileOver(temporary, outPath))
    return fail(platform::MakeOsError("rename to '" + outPath + "'", temporary).Describe());
  return true;
}

}  // namespace pack
