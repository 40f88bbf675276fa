#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "package/settings_record.h"
#include "platform/file_stream.h"

// The writer side of an update package: the three resources that an updater
// carries, made from a folder of files and the package settings.

// Where the three resources are written.
struct PackageOutputPaths {
  std::string settingsPath;  // the 7700-byte settings record
  std::string tablePath;     // gzip of the file-structure table
  std::string payloadPath;   // gzip of the combined payload
};

// What a package holds, for the packer's report.
struct PackageTotals {
  uint64_t files = 0;
  uint64_t folders = 0;       // real folders, "." and ".." not counted
  uint64_t contentBytes = 0;  // sum of the file sizes
  uint64_t payloadBytes = 0;  // the combined payload before compression
  uint64_t tableGzipBytes = 0;
  uint64_t payloadGzipBytes = 0;
};

// Called now and then while the payload is written: bytes of file content
// done so far and in all.
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;

// A folder or file found below the package folder, with the path it is read
// from. Folders hold their entries in byte-wise name order.
struct SourceItem {
  TableItem item;  // name, kind, size and times; item.children stays empty
  std::string sourcePath;
  std::vector<SourceItem> children;
};

// Walks `folder` in byte-wise name order. Refuses, naming the path, what the
// updater cannot carry: a symbolic link or other non-regular file, a file of
// 4 GiB or more, a name longer than 255 bytes, and a name the updater would
// refuse (see IsCarriableName). False with `error` set on the first refusal.
bool ScanPackageFolder(const std::string& folder, std::vector<SourceItem>* topLevel,
                       std::string* error);

// True for a bare name the updater can place: not empty, at most 255 bytes,
// not "." or "..", and without "\", "/" or ":".
bool IsCarriableName(const std::string& name);

// Converts scanned items into the table layer's description.
std::vector<TableItem> ToTableItems(const std::vector<SourceItem>& items);

// Writes the three resources of a package made of `folder` and `settings`.
// Nothing is written unless the whole package can be made: refusals are
// found before the first output is opened, and the outputs appear under
// their names only once all three are complete. The same inputs give the
// same bytes. False with `error` set on failure.
bool WritePackage(const std::string& folder, const UpdateSettings& settings,
                  const PackageOutputPaths& outputs, PackageTotals* totals, std::string* error,
                  const PackProgress& progress = PackProgress());

// A gzip (RFC 1952) stream written to a file. The header carries no time
// and no name, so that equal content gives equal bytes.
class GzipFileWriter {
 public:
  GzipFileWriter();
  ~GzipFileWriter();
  GzipFileWriter(const GzipFileWriter&) = delete;
  GzipFileWriter& operator=(const GzipFileWriter&) = delete;

  bool Open(const std::string& path, std::string* error);
  bool Write(const void* data, size_t size, std::string* error);
  // Ends the stream and closes the file; false if anything failed.
  bool Close(std::string* error);
  // Compressed bytes written so far.
  uint64_t CompressedBytes() const { return compressedBytes_; }

 private:
  bool Deflate(int flush, std::string* error);

  struct Impl;
  Impl* impl_;
  std::string path_;
  platform::FileStream out_;
  uint64_t compressedBytes_ = 0;
};

// The same deterministic gzip of bytes held in memory.
std::vector<unsigned char> GzipBytes(const std::vector<unsigned char>& data);
