/*
 * Converts between the records of a package's file table and their bytes, and numbers a folder
 * tree into such records. For writing, LayOutFileTable flattens the tree depth first and
 * EncodeFileTable puts the header and the encoded records into one buffer. For reading,
 * DecodeFileRecord takes one record's bytes, and TableNameText then turns its raw name into UTF-8
 * as the format tag demands. No state is kept between calls.
 */
#include "package/file_table.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/package_text.h"

bool IsKnownFileTableFormat(uint32_t formatTag) {
  return formatTag == kUtf8FileTableFormatTag || formatTag == kAnsiFileTableFormatTag;
}

// Only the older tag leads to a conversion; under any other tag, known or not, the name comes back
// unchanged.
std::string TableNameText(uint32_t formatTag, const std::string& name) {
  return formatTag == kAnsiFileTableFormatTag ? platform::LegacyPackageText(name) : name;
}

void EncodeFileRecord(const FileRecord& record, unsigned char* out) {
  std::memset(out, 0, kFileRecordSize);
  // A name over 255 bytes is cut there. The last byte of the field stays zero from the memset, so
  // a decoder finds a NUL.
  std::memcpy(out, record.name.data(), std::min(record.name.size(), kFileRecordNameSize - 1));
  platform::StoreU32(out + 256, record.isDirectory);
  platform::StoreU32(out + 260, record.lastWriteTime.low);
  platform::StoreU32(out + 264, record.lastWriteTime.high);
  platform::StoreU32(out + 268, record.creationTime.low);
  platform::StoreU32(out + 272, record.creationTime.high);
  platform::StoreU32(out + 276, record.size);
  platform::StoreU64(out + 280, static_cast<uint64_t>(record.id));
  platform::StoreU64(out + 288, static_cast<uint64_t>(record.nextSiblingId));
  platform::StoreU64(out + 296, static_cast<uint64_t>(record.firstChildId));
  platform::StoreU64(out + 304, static_cast<uint64_t>(record.parentId));
}

FileRecord DecodeFileRecord(const unsigned char* in) {
  FileRecord record;
  // A name without a NUL in its field is taken as all 256 bytes.
  const void* nul = std::memchr(in, 0, kFileRecordNameSize);
  size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - in)
                                 : kFileRecordNameSize;
  record.name.assign(reinterpret_cast<const char*>(in), length);
  // The directory flag and the links are taken as they stand, without a check against the rest of
  // the table.
  record.isDirectory = platform::LoadU32(in + 256);
  record.lastWriteTime = FileTime{platform::LoadU32(in + 260), platform::LoadU32(in + 264)};
  record.creationTime = FileTime{platform::LoadU32(in + 268), platform::LoadU32(in + 272)};
  record.size = platform::LoadU32(in + 276);
  record.id = static_cast<int64_t>(platform::LoadU64(in + 280));
  record.nextSiblingId = static_cast<int64_t>(platform::LoadU64(in + 288));
  record.firstChildId = static_cast<int64_t>(platform::LoadU64(in + 296));
  record.parentId = static_cast<int64_t>(platform::LoadU64(in + 304));
  return record;
}

namespace {

// Appends the records of one folder's contents (or the top level), "." and
// ".." first, each sub-folder followed at once by its own contents.
void LayOutLevel(const std::vector<TableItem>& items, int64_t parentId,
                 std::vector<FileRecord>* records) {
  auto add = [&](const std::string& name, bool isDirectory, const TableItem* item) {
    FileRecord record;
    record.name = name;
    record.isDirectory = isDirectory ? 1 : 0;
    if (item != nullptr) {
      record.size = item->isDirectory ? 0 : item->size;
      record.lastWriteTime = item->lastWriteTime;
      record.creationTime = item->creationTime;
    }
    // The id is the index the record is about to get, so a link can be set later through it; a
    // pointer would not survive the vector's growth.
    record.id = static_cast<int64_t>(records->size());
    record.parentId = parentId;
    records->push_back(record);
    return record.id;
  };
  int64_t previous = add(".", true, nullptr);
  int64_t dotDot = add("..", true, nullptr);
  (*records)[static_cast<size_t>(previous)].nextSiblingId = dotDot;
  previous = dotDot;
  for (const TableItem& item : items) {
    int64_t id = add(item.name, item.isDirectory, &item);
    (*records)[static_cast<size_t>(previous)].nextSiblingId = id;
    previous = id;
    // The recursion adds the folder's own "." record next, so the first child's id is the folder's
    // plus one, even for an empty folder. A top level of file a and folder b holding c gives 0 and
    // 1 to the dots, 2 to a, 3 to b, 4 and 5 to b's dots and 6 to c.
    if (item.isDirectory) {
      (*records)[static_cast<size_t>(id)].firstChildId = id + 1;
      LayOutLevel(item.children, id, records);
    }
  }
}

}  // namespace

std::vector<FileRecord> LayOutFileTable(const std::vector<TableItem>& topLevel) {
  std::vector<FileRecord> records;
  LayOutLevel(topLevel, kTopLevelParent, &records);
  return records;
}

std::vector<unsigned char> EncodeFileTable(const std::vector<FileRecord>& records) {
  std::vector<unsigned char> bytes(kFileTableHeaderSize + records.size() * kFileRecordSize);
  platform::StoreU32(bytes.data(), kFileTableFormatTag);
  platform::StoreU32(bytes.data() + 4, static_cast<uint32_t>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    EncodeFileRecord(records[i], bytes.data() + kFileTableHeaderSize + i * kFileRecordSize);
  }
  return bytes;
}
