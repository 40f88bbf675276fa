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
// (format tag, record count) and 312-byte records back to back.
inline constexpr uint32_t kFileTableFormatTag = 986;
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

// Encodes and decodes one record (kFileRecordSize bytes).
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

// The whole table: header (format tag 986, record count) and records.
std::vector<unsigned char> EncodeFileTable(const std::vector<FileRecord>& records);
