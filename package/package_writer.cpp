#include "package/package_writer.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "package/byte_order.h"
#include "package/payload_format.h"
#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/path.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {

constexpr size_t kCopyChunk = 256 * 1024;
constexpr size_t kStreamBuffer = 1024 * 1024;
constexpr uint64_t kLargestFile = 0xFFFFFFFFull;  // the table's size fields are 32 bits
constexpr size_t kLongestName = kFileRecordNameSize - 1;

// 100-ns intervals between 1601-01-01 and 1970-01-01, the FILETIME epoch
// against the Unix one.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

FileTime ToFileTime(int64_t seconds, int64_t nanoseconds) {
  int64_t sinceEpoch = seconds + kFileTimeEpochSeconds;
  if (sinceEpoch < 0)
    return FileTime{};
  uint64_t ticks =
      static_cast<uint64_t>(sinceEpoch) * 10000000ull + static_cast<uint64_t>(nanoseconds / 100);
  return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

// What the walk needs to know about one directory entry, without following
// a final symbolic link.
struct EntryFacts {
  enum class Kind { kFile, kFolder, kLink, kOther } kind = Kind::kOther;
  uint64_t size = 0;
  FileTime lastWriteTime;
  FileTime creationTime;
};

bool ReadEntryFacts(const std::string& path, EntryFacts* facts) {
#ifdef _WIN32
  // The C run-time's stat reports the creation time in st_ctime on Windows.
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0)
    return false;
  if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
    facts->kind = EntryFacts::Kind::kFolder;
  } else if ((info.st_mode & _S_IFMT) == _S_IFREG) {
    facts->kind = EntryFacts::Kind::kFile;
  } else {
    facts->kind = EntryFacts::Kind::kOther;
  }
  facts->size = static_cast<uint64_t>(info.st_size);
  facts->lastWriteTime = ToFileTime(info.st_mtime, 0);
  facts->creationTime = ToFileTime(info.st_ctime, 0);
  return true;
#else
  struct statx info;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &info) != 0) {
    return false;
  }
  if (S_ISLNK(info.stx_mode)) {
    facts->kind = EntryFacts::Kind::kLink;
  } else if (S_ISDIR(info.stx_mode)) {
    facts->kind = EntryFacts::Kind::kFolder;
  } else if (S_ISREG(info.stx_mode)) {
    facts->kind = EntryFacts::Kind::kFile;
  } else {
    facts->kind = EntryFacts::Kind::kOther;
  }
  facts->size = info.stx_size;
  facts->lastWriteTime = ToFileTime(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
  // Not every file system keeps a birth time; the last write is the closest
  // stand-in there.
  facts->creationTime = (info.stx_mask & STATX_BTIME)
                            ? ToFileTime(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                            : facts->lastWriteTime;
  return true;
#endif
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == platform::kPathSeparator)
    return folder + name;
  return folder + platform::kPathSeparatorText + name;
}

bool ScanLevel(const std::string& folder, std::vector<SourceItem>* items, std::string* error) {
  platform::DirectorySearch search;
  if (!search.Start(Join(folder, "*"))) {
    *error = platform::MakeOsError("list folder", folder).Describe();
    return false;
  }
  std::vector<std::string> names;
  std::vector<bool> links;
  platform::DirEntry entry;
  while (search.Next(&entry)) {
    if (entry.name == "." || entry.name == "..")
      continue;
    names.push_back(entry.name);
    links.push_back(entry.isLink);
  }
  search.Close();

  // std::string compares bytes as unsigned values, which gives the same
  // order on every system and in every locale.
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });

  for (size_t index : order) {
    const std::string& name = names[index];
    std::string path = Join(folder, name);
    if (name.size() > kLongestName) {
      *error = "'" + path + "': the name is " + std::to_string(name.size()) +
               " bytes long; an update package holds names of at most " +
               std::to_string(kLongestName) + " bytes";
      return false;
    }
    if (!IsCarriableName(name)) {
      *error =
          "'" + path + "': the updater refuses this name (names must not contain '\\', '/' or ':')";
      return false;
    }
    EntryFacts facts;
    if (links[index]) {
      facts.kind = EntryFacts::Kind::kLink;
    } else if (!ReadEntryFacts(path, &facts)) {
      *error = platform::MakeOsError("read the attributes of", path).Describe();
      return false;
    }
    if (facts.kind == EntryFacts::Kind::kLink) {
      *error = "'" + path + "' is a symbolic link; an update package cannot carry links";
      return false;
    }
    if (facts.kind == EntryFacts::Kind::kOther) {
      *error = "'" + path + "' is neither a regular file nor a folder";
      return false;
    }
    if (facts.kind == EntryFacts::Kind::kFile && facts.size > kLargestFile) {
      *error = "'" + path + "' is " + std::to_string(facts.size) +
               " bytes long; an update package holds files below 4 GiB";
      return false;
    }
    SourceItem item;
    item.item.name = name;
    item.item.isDirectory = facts.kind == EntryFacts::Kind::kFolder;
    item.item.size = item.item.isDirectory ? 0 : static_cast<uint32_t>(facts.size);
    item.item.lastWriteTime = facts.lastWriteTime;
    item.item.creationTime = facts.creationTime;
    item.sourcePath = path;
    if (item.item.isDirectory && !ScanLevel(path, &item.children, error))
      return false;
    items->push_back(std::move(item));
  }
  return true;
}

void CountItems(const std::vector<SourceItem>& items, PackageTotals* totals,
                std::vector<const SourceItem*>* files) {
  for (const SourceItem& item : items) {
    if (item.item.isDirectory) {
      ++totals->folders;
      CountItems(item.children, totals, files);
    } else {
      ++totals->files;
      totals->contentBytes += item.item.size;
      files->push_back(&item);
    }
  }
}

// Removes the partial outputs of a failed run.
void RemoveFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    std::remove(path.c_str());
}

bool WriteSettingsFile(const std::string& path, const std::vector<unsigned char>& record,
                       std::string* error) {
  platform::FileStream out;
  if (!out.Open(path, "wb")) {
    *error = platform::MakeOsError("create", path).Describe();
    return false;
  }
  bool written = out.Write(record.data(), record.size());
  if (!out.Close() || !written) {
    platform::SetLastOsError(out.Error());
    *error = platform::MakeOsError("write", path).Describe();
    return false;
  }
  return true;
}

// Streams one file's content into the payload: exactly the size that the
// table records, so that a file changed since the walk is noticed instead of
// putting the payload out of step with the table.
bool CopyFileContent(const SourceItem& file, GzipFileWriter* payload, std::vector<char>* buffer,
                     uint64_t* done, uint64_t total, const PackProgress& progress,
                     std::string* error) {
  platform::FileStream in;
  if (!in.Open(file.sourcePath, "rb")) {
    *error = platform::MakeOsError("open", file.sourcePath).Describe();
    return false;
  }
  uint64_t remaining = file.item.size;
  while (remaining > 0) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(remaining, buffer->size()));
    size_t got = in.Read(buffer->data(), step);
    if (in.Failed()) {
      platform::SetLastOsError(in.Error());
      *error = platform::MakeOsError("read", file.sourcePath).Describe();
      return false;
    }
    if (got == 0) {
      *error = "'" + file.sourcePath + "' became shorter while it was packed";
      return false;
    }
    if (!payload->Write(buffer->data(), got, error))
      return false;
    remaining -= got;
    *done += got;
    if (progress)
      progress(*done, total);
  }
  char extra;
  if (in.Read(&extra, 1) != 0) {
    *error = "'" + file.sourcePath + "' grew while it was packed";
    return false;
  }
  return true;
}

}  // namespace

bool IsCarriableName(const std::string& name) {
  if (name.empty() || name.size() > kLongestName || name == "." || name == "..")
    return false;
  return name.find_first_of("\\/:") == std::string::npos && name.find('\0') == std::string::npos;
}

bool ScanPackageFolder(const std::string& folder, std::vector<SourceItem>* topLevel,
                       std::string* error) {
  topLevel->clear();
  // The package folder itself may be reached through a link; only its
  // contents must be real files and folders.
  std::error_code failure;
  if (!std::filesystem::is_directory(folder, failure)) {
    *error = "'" + folder + "' is not a folder";
    return false;
  }
  return ScanLevel(folder, topLevel, error);
}

std::vector<TableItem> ToTableItems(const std::vector<SourceItem>& items) {
  std::vector<TableItem> converted;
  converted.reserve(items.size());
  for (const SourceItem& source : items) {
    TableItem item = source.item;
    item.children = ToTableItems(source.children);
    converted.push_back(std::move(item));
  }
  return converted;
}

bool WritePackage(const std::string& folder, const UpdateSettings& settings,
                  const PackageOutputPaths& outputs, PackageTotals* totals, std::string* error,
                  const PackProgress& progress) {
  std::string ignored;
  if (error == nullptr)
    error = &ignored;
  PackageTotals localTotals;
  if (totals == nullptr)
    totals = &localTotals;
  *totals = PackageTotals();

  // Everything that can be refused is refused before any output exists.
  std::vector<unsigned char> record = EncodeSettingsRecord(settings, error);
  if (record.empty())
    return false;
  std::vector<SourceItem> topLevel;
  if (!ScanPackageFolder(folder, &topLevel, error))
    return false;
  std::vector<const SourceItem*> files;
  CountItems(topLevel, totals, &files);
  std::vector<FileRecord> records = LayOutFileTable(ToTableItems(topLevel));
  if (records.size() > 0xFFFFFFFFull) {
    *error = "'" + folder + "' holds more entries than an update package can number";
    return false;
  }
  std::vector<unsigned char> table = EncodeFileTable(records);

  const std::string settingsPart = outputs.settingsPath + ".part";
  const std::string tablePart = outputs.tablePath + ".part";
  const std::string payloadPart = outputs.payloadPath + ".part";
  const std::vector<std::string> parts = {settingsPart, tablePart, payloadPart};
  auto fail = [&]() {
    RemoveFiles(parts);
    return false;
  };

  if (!WriteSettingsFile(settingsPart, record, error))
    return fail();

  GzipFileWriter tableOut;
  if (!tableOut.Open(tablePart, error) || !tableOut.Write(table.data(), table.size(), error) ||
      !tableOut.Close(error)) {
    return fail();
  }
  totals->tableGzipBytes = tableOut.CompressedBytes();

  // The payload entries follow the file records in table order, which is
  // the order in which the walk listed the files.
  GzipFileWriter payloadOut;
  if (!payloadOut.Open(payloadPart, error))
    return fail();
  std::vector<char> buffer(kCopyChunk);
  uint64_t done = 0;
  size_t next = 0;
  for (const FileRecord& fileRecord : records) {
    if (fileRecord.isDirectory != 0)
      continue;
    const SourceItem& file = *files[next++];
    PayloadEntryHeader header;
    header.nodeId = static_cast<uint32_t>(fileRecord.id);
    header.size = fileRecord.size;
    unsigned char headerBytes[kPayloadEntryHeaderSize];
    EncodePayloadEntryHeader(header, headerBytes);
    if (!payloadOut.Write(headerBytes, sizeof headerBytes, error) ||
        !CopyFileContent(file, &payloadOut, &buffer, &done, totals->contentBytes, progress,
                         error)) {
      payloadOut.Close(&ignored);
      return fail();
    }
    totals->payloadBytes += kPayloadEntryHeaderSize + fileRecord.size;
  }
  if (!payloadOut.Close(error))
    return fail();
  totals->payloadGzipBytes = payloadOut.CompressedBytes();

  const std::pair<const std::string*, const std::string*> moves[] = {
      {&settingsPart, &outputs.settingsPath},
      {&tablePart, &outputs.tablePath},
      {&payloadPart, &outputs.payloadPath}};
  for (const auto& move : moves) {
    if (!platform::MoveFileOver(*move.first, *move.second)) {
      *error = platform::MakeOsError("rename to '" + *move.second + "'", *move.first).Describe();
      return fail();
    }
  }
  return true;
}

// --- gzip ---------------------------------------------------------------

struct GzipFileWriter::Impl {
  z_stream stream{};
  gz_header header{};
  bool active = false;
  std::vector<unsigned char> out = std::vector<unsigned char>(kCopyChunk);
};

GzipFileWriter::GzipFileWriter() : impl_(new Impl) {}

GzipFileWriter::~GzipFileWriter() {
  if (impl_->active)
    deflateEnd(&impl_->stream);
  delete impl_;
}

bool GzipFileWriter::Open(const std::string& path, std::string* error) {
  path_ = path;
  compressedBytes_ = 0;
  if (!out_.Open(path, "wb")) {
    *error = platform::MakeOsError("create", path).Describe();
    return false;
  }
  out_.SetBufferSize(kStreamBuffer);
  impl_->stream = z_stream{};
  // Window bits 15 + 16 select the gzip wrapper. The header set here has
  // time 0, no name and a fixed system byte, so that the output depends on
  // the content alone.
  if (deflateInit2(&impl_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    *error = "cannot start gzip compression for '" + path + "'";
    out_.Close();
    return false;
  }
  impl_->active = true;
  impl_->header = gz_header{};
  impl_->header.time = 0;
  impl_->header.os = 255;  // "unknown": the same bytes on every system
  deflateSetHeader(&impl_->stream, &impl_->header);
  return true;
}

bool GzipFileWriter::Deflate(int flush, std::string* error) {
  z_stream& stream = impl_->stream;
  do {
    stream.next_out = impl_->out.data();
    stream.avail_out = static_cast<uInt>(impl_->out.size());
    int result = deflate(&stream, flush);
    if (result == Z_STREAM_ERROR) {
      *error = "gzip compression failed for '" + path_ + "'";
      return false;
    }
    size_t produced = impl_->out.size() - stream.avail_out;
    if (produced > 0 && !out_.Write(impl_->out.data(), produced)) {
      platform::SetLastOsError(out_.Error());
      *error = platform::MakeOsError("write", path_).Describe();
      return false;
    }
    compressedBytes_ += produced;
    if (flush == Z_FINISH && result == Z_STREAM_END)
      return true;
  } while (stream.avail_out == 0 || (flush == Z_FINISH));
  return true;
}

bool GzipFileWriter::Write(const void* data, size_t size, std::string* error) {
  if (!impl_->active) {
    *error = "'" + path_ + "' is not open for writing";
    return false;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // avail_in is 32 bits wide; feed larger blocks in pieces.
    size_t step = std::min<size_t>(size, 1u << 30);
    impl_->stream.next_in = const_cast<unsigned char*>(bytes);
    impl_->stream.avail_in = static_cast<uInt>(step);
    if (!Deflate(Z_NO_FLUSH, error))
      return false;
    bytes += step;
    size -= step;
  }
  return true;
}

bool GzipFileWriter::Close(std::string* error) {
  if (!impl_->active)
    return out_.Close();
  impl_->stream.next_in = nullptr;
  impl_->stream.avail_in = 0;
  bool finished = Deflate(Z_FINISH, error);
  deflateEnd(&impl_->stream);
  impl_->active = false;
  bool closed = out_.Close();
  if (finished && !closed) {
    platform::SetLastOsError(out_.Error());
    *error = platform::MakeOsError("write", path_).Describe();
  }
  return finished && closed;
}

std::vector<unsigned char> GzipBytes(const std::vector<unsigned char>& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  gz_header header{};
  header.os = 255;
  deflateSetHeader(&stream, &header);
  std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
  stream.next_in = const_cast<unsigned char*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
