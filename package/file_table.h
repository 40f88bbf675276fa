#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A Windows FILETIME: 100-ns intervals since 1601, low word first.
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;
};

// The file-structure table's binary layout (little-endian): an 8-byte header
// (format tag, record count) and 312-byte records back to back. The format
// tag says how the records' names are written (see package/file_table.md):
// - 987: UTF-8, exactly the names the updater creates on every system. This
//   packer writes this tag.
// - 986: the older format, whose names are in the ANSI code page of the
//   machine that made the package (the bytes its file system gave). Read
//   as UTF-8 where they are well-formed UTF-8, and as the ANSI code page
//   otherwise (see platform/package_text.h).
inline constexpr uint32_t kAnsiFileTableFormatTag = 986;
inline constexpr uint32_t kUtf8FileTableFormatTag = 987;
inline constexpr uint32_t kFileTableFormatTag = kUtf8FileTableFormatTag;
inline constexpr size_t kFileTableHeaderSize = 8;
inline constexpr size_t kFileRecordSize = 312;
inline constexpr size_t kFileRecordNameSize = 256;
inline constexpr int64_t kNoLink = -1;
inline constexpr int64_t kTopLevelParent = -2;

// The most records a table may hold. The updater keeps a node of its tree
// and a line of its plan for each record, a few hundred bytes, so a table
// decompressed from a few kilobytes of gzip could otherwise ask for more
// memory than the machine has. A million files and folders is far beyond
// any installation of a desktop application (the largest package the
// benchmarks build holds 21,200 records), and what it takes, a few hundred
// megabytes, still leaves the update standing.
inline constexpr uint64_t kMostTableRecords = 1000000;

// One record as it stands in the table.
struct FileRecord {
  std::string name;  // at most 255 bytes, so that a NUL fits in the field
  uint32_t isDirectory = 0;
  FileTime lastWriteTime;
  FileTime creationTime;
  uint32_t size = 0;
  int64_t id = 0;
  int64_t nextSiblingId = kNoLink;
  int64_t firstChildId = kNoLink;
  int64_t parentId = kTopLevelParent;
};

// True for a format tag this updater reads.
bool IsKnownFileTableFormat(uint32_t formatTag);

// A record's name, as its table's format tag says it is written, in the
// UTF-8 the updater uses inside.
std::string TableNameText(uint32_t formatTag, const std::string& name);

// Encodes and decodes one record (kFileRecordSize bytes). The name goes in
// and comes out as the bytes of its field.
void EncodeFileRecord(const FileRecord& record, unsigned char* out);
FileRecord DecodeFileRecord(const unsigned char* in);

// A folder or file to put in a table: the writer side's description.
struct TableItem {
  std::string name;
  bool isDirectory = false;
  uint32_t size = 0;
  FileTime lastWriteTime;
  FileTime creationTime;
  std::vector<TableItem> children;  // folders only
};

// Lays a tree out as a package does: records in pre-order, "." and ".."
// first in every folder and at the top level, ids equal to the index,
// sibling and child ids, parent -2 at the top level.
std::vector<FileRecord> LayOutFileTable(const std::vector<TableItem>& topLevel);

// The whole table: header (format tag 987, record count) and records.
std::vector<unsigned char> EncodeFileTable(const std::vector<FileRecord>& records);
