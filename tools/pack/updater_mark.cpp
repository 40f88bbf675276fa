#include "tools/pack/updater_mark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "package/updater_mark.h"
#include "platform/byte_order.h"
#include "platform/file_stream.h"
#include "platform/tool_files.h"
#include "tools/pack/pe_resources.h"

namespace pack {
namespace {

// Note segments and version resources are small; anything larger than this
// is not read, so that a damaged header cannot make the packer allocate
// gigabytes.
constexpr uint64_t kLargestNoteArea = 1 << 20;
constexpr uint64_t kLargestVersionResource = 1 << 16;
constexpr uint32_t kElfNoteSegment = 4;      // PT_NOTE
constexpr uint32_t kElfNoteSection = 7;      // SHT_NOTE
constexpr uint32_t kPeVersionResource = 16;  // RT_VERSION

// Reads `size` bytes at `offset` of an open file; false if they are not all
// there.
bool ReadAt(platform::FileStream& file, uint64_t offset, uint64_t size,
            std::vector<unsigned char>* bytes) {
  if (size > kLargestNoteArea)
    return false;
  bytes->assign(static_cast<size_t>(size), 0);
  if (!file.SeekTo(offset))
    return false;
  return file.Read(bytes->data(), bytes->size()) == bytes->size();
}

// The ELF header fields that lead to the notes, in either word size and
// byte order.
class ElfReader {
 public:
  explicit ElfReader(const std::vector<unsigned char>& header)
      : wide_(header[4] == 2), bigEndian_(header[5] == 2) {}

  bool wide() const { return wide_; }

  uint32_t U32(const unsigned char* p) const {
    return bigEndian_ ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                      : platform::LoadU32(p);
  }
  uint16_t U16(const unsigned char* p) const {
    return bigEndian_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : platform::LoadU16(p);
  }
  uint64_t Word(const unsigned char* p) const {
    if (!wide_)
      return U32(p);
    return bigEndian_ ? uint64_t{U32(p)} << 32 | U32(p + 4) : platform::LoadU64(p);
  }

 private:
  bool wide_;
  bool bigEndian_;
};

// True if `area`, the notes of one segment or section aligned to `align`,
// holds the updater's note.
bool NotesHoldMark(const ElfReader& elf, const std::vector<unsigned char>& area, uint64_t align) {
  const uint64_t step = align == 8 ? 8 : 4;
  auto padded = [&](uint64_t size) { return (size + step - 1) / step * step; };
  uint64_t at = 0;
  while (area.size() - at >= 12) {
    const uint64_t ownerSize = elf.U32(area.data() + at);
    const uint64_t textSize = elf.U32(area.data() + at + 4);
    const uint32_t type = elf.U32(area.data() + at + 8);
    const uint64_t owner = at + 12;
    if (ownerSize > area.size() - owner)
      return false;
    const uint64_t text = owner + padded(ownerSize);
    if (text > area.size() || textSize > area.size() - text)
      return false;
    if (type == kUpdaterNoteType && ownerSize == sizeof kUpdaterNoteOwner &&
        textSize == sizeof kUpdaterNoteText &&
        std::memcmp(area.data() + owner, kUpdaterNoteOwner, sizeof kUpdaterNoteOwner) == 0 &&
        std::memcmp(area.data() + text, kUpdaterNoteText, sizeof kUpdaterNoteText) == 0) {
      return true;
    }
    at = text + padded(textSize);
  }
  return false;
}

// Looks through the note segments (which stripping keeps) and the note
// sections of an ELF file.
bool ElfHasMark(platform::FileStream& file) {
  std::vector<unsigned char> header;
  if (!ReadAt(file, 0, 64, &header) && !ReadAt(file, 0, 52, &header))
    return false;
  if (header[4] != 1 && header[4] != 2)
    return false;
  const ElfReader elf(header);
  const size_t wordSize = elf.wide() ? 8 : 4;
  // Offsets of e_phoff, e_shoff and the entry counts in either layout.
  const uint64_t programTable = elf.Word(header.data() + 24 + wordSize);
  const uint64_t sectionTable = elf.Word(header.data() + 24 + 2 * wordSize);
  const unsigned char* counts = header.data() + 24 + 3 * wordSize + 4 + 2;
  const uint16_t programEntrySize = elf.U16(counts);
  const uint16_t programCount = elf.U16(counts + 2);
  const uint16_t sectionEntrySize = elf.U16(counts + 4);
  const uint16_t sectionCount = elf.U16(counts + 6);

  struct Area {
    uint64_t offset;
    uint64_t size;
    uint64_t align;
  };
  std::vector<Area> areas;
  std::vector<unsigned char> table;
  if (programEntrySize >= (elf.wide() ? 56 : 32) &&
      ReadAt(file, programTable, uint64_t{programEntrySize} * programCount, &table)) {
    for (uint16_t i = 0; i < programCount; ++i) {
      const unsigned char* entry = table.data() + size_t{i} * programEntrySize;
      if (elf.U32(entry) != kElfNoteSegment)
        continue;
      // 64-bit: type, flags, offset, vaddr, paddr, filesz, memsz, align;
      // 32-bit: type, offset, vaddr, paddr, filesz, memsz, flags, align.
      if (elf.wide()) {
        areas.push_back({elf.Word(entry + 8), elf.Word(entry + 32), elf.Word(entry + 48)});
      } else {
        areas.push_back({elf.Word(entry + 4), elf.Word(entry + 16), elf.Word(entry + 28)});
      }
    }
  }
  if (sectionEntrySize >= (elf.wide() ? 64 : 40) &&
      ReadAt(file, sectionTable, uint64_t{sectionEntrySize} * sectionCount, &table)) {
    for (uint16_t i = 0; i < sectionCount; ++i) {
      const unsigned char* entry = table.data() + size_t{i} * sectionEntrySize;
      if (elf.U32(entry + 4) != kElfNoteSection)
        continue;
      // name, type, flags, address, offset, size, link, info, alignment.
      const unsigned char* rest = entry + 8 + 2 * wordSize;
      areas.push_back(
          {elf.Word(rest), elf.Word(rest + wordSize), elf.Word(rest + 2 * wordSize + 8)});
    }
  }
  std::vector<unsigned char> area;
  for (const Area& candidate : areas) {
    if (ReadAt(file, candidate.offset, candidate.size, &area) &&
        NotesHoldMark(elf, area, candidate.align)) {
      return true;
    }
  }
  return false;
}

// A UTF-16 text as ASCII; units outside it become '?', which no key or
// value looked for holds.
std::string Narrow(const unsigned char* units, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t unit = platform::LoadU16(units + 2 * i);
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return text;
}

// Walks the blocks of a version resource from `at` to `end` (each: length,
// value length, type, key in UTF-16 ending in 0, the value and the child
// blocks, aligned to four bytes) and looks for the value of `wanted` in the
// string tables.
bool FindVersionString(const std::vector<unsigned char>& bytes, size_t at, size_t end, int depth,
                       const std::string& wanted, std::string* value) {
  auto aligned = [](size_t offset) { return (offset + 3) / 4 * 4; };
  while (at + 6 <= end) {
    const size_t length = platform::LoadU16(bytes.data() + at);
    const size_t valueLength = platform::LoadU16(bytes.data() + at + 2);
    const bool text = platform::LoadU16(bytes.data() + at + 4) == 1;
    if (length < 6 || length > end - at)
      return false;
    const size_t blockEnd = at + length;
    size_t key = at + 6;
    size_t keyEnd = key;
    while (keyEnd + 2 <= blockEnd && platform::LoadU16(bytes.data() + keyEnd) != 0)
      keyEnd += 2;
    if (keyEnd + 2 > blockEnd)
      return false;
    const std::string name = Narrow(bytes.data() + key, (keyEnd - key) / 2);
    const size_t valueStart = aligned(keyEnd + 2);
    // A text value's length counts UTF-16 units, any other's bytes; some
    // resource compilers count a text's bytes, so a text is taken to the end
    // of its block at most.
    if (valueStart > blockEnd)
      return false;
    size_t valueBytes = text ? 2 * valueLength : valueLength;
    if (text)
      valueBytes = std::min(valueBytes, blockEnd - valueStart);
    if (valueBytes > blockEnd - valueStart)
      return false;
    // The root holds "StringFileInfo", which holds the string tables, which
    // hold the strings.
    if (depth == 3 && name == wanted) {
      size_t units = valueBytes / 2;
      while (units > 0 && platform::LoadU16(bytes.data() + valueStart + 2 * (units - 1)) == 0)
        --units;
      *value = Narrow(bytes.data() + valueStart, units);
      return true;
    }
    const size_t children = aligned(valueStart + valueBytes);
    if (depth < 3 && (depth != 1 || name == "StringFileInfo") && children < blockEnd &&
        FindVersionString(bytes, children, blockEnd, depth + 1, wanted, value)) {
      return true;
    }
    at = aligned(blockEnd);
  }
  return false;
}

bool PeHasMark(const std::string& path, std::string* reason) {
  std::vector<PeResource> resources;
  if (!ReadPeResources(path, &resources, reason))
    return false;
  platform::FileStream file;
  platform::OsError opening;
  if (!platform::OpenInputFile(path, &file, &opening)) {
    *reason = opening.Describe();
    return false;
  }
  bool versioned = false;
  for (const PeResource& resource : resources) {
    if (resource.type.isName || resource.type.id != kPeVersionResource ||
        resource.size > kLargestVersionResource) {
      continue;
    }
    versioned = true;
    std::vector<unsigned char> bytes;
    std::string internalName;
    if (ReadAt(file, resource.sourceOffset, resource.size, &bytes) &&
        FindVersionString(bytes, 0, bytes.size(), 0, "InternalName", &internalName) &&
        internalName == kUpdaterInternalName) {
      return true;
    }
  }
  *reason = versioned
                ? std::string("its version information does not name it ") + kUpdaterInternalName
                : "it has no version information";
  return false;
}

}  // namespace

bool HasUpdaterMark(const std::string& path, StubKind kind, std::string* reason) {
  switch (kind) {
    case StubKind::kWindows:
      return PeHasMark(path, reason);
    case StubKind::kLinux: {
      platform::FileStream file;
      if (platform::OpenInputFile(path, &file, nullptr) && ElfHasMark(file))
        return true;
      *reason = "it carries no updater note";
      return false;
    }
    case StubKind::kUnknown:
      break;
  }
  *reason = "it is neither a Windows nor a Linux executable";
  return false;
}

}  // namespace pack
