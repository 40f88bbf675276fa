#include "tools/pack/package_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "package/byte_order.h"
#include "package/package_resources.h"
#include "package/package_writer.h"
#include "package/payload_format.h"
#include "platform/path.h"
#include "platform/resource_trailer.h"
#include "tools/pack/pe_resources.h"
#include "tools/pack/stamp.h"

namespace pack {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 256 * 1024;
constexpr uint64_t kLargestSettings = 1 << 20;
constexpr int kDeepestFolder = 4096;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

ResourceLocation WholeFile(const std::string& path) {
  ResourceLocation location;
  std::error_code failure;
  if (!fs::is_regular_file(path, failure))
    return location;
  location.present = true;
  location.path = path;
  location.size = fs::file_size(path, failure);
  return location;
}

bool LocateInPe(const std::string& path, PackageLocation* location, std::string* error) {
  std::vector<PeResource> resources;
  if (!ReadPeResources(path, &resources, error))
    return false;
  location->description = "Windows updater";
  auto take = [&](const PeResource& resource, const char* type, int id, ResourceLocation* out) {
    if (resource.type.isName && Upper(resource.type.Describe()) == Upper(type) &&
        !resource.name.isName && resource.name.id == static_cast<uint32_t>(id)) {
      // The packer writes language 1033; any other is taken only if no
      // 1033 one is there.
      if (out->present && resource.language != kPackageResourceLanguage)
        return;
      out->present = true;
      out->path = path;
      out->offset = resource.sourceOffset;
      out->size = resource.size;
    }
  };
  for (const PeResource& resource : resources) {
    take(resource, kSettingsResourceType, kSettingsResourceId, &location->settings);
    take(resource, kFileStructureResourceType, kFileStructureResourceId, &location->table);
    take(resource, kPayloadResourceType, kPayloadResourceId, &location->payload);
  }
  return true;
}

void LocateInTrailer(const std::string& path, const platform::TrailerDirectory& trailer,
                     PackageLocation* location) {
  location->description = "Linux updater";
  auto take = [&](const platform::TrailerEntry& entry, const char* type, int id,
                  ResourceLocation* out) {
    if (Upper(entry.type) == Upper(type) && entry.id == static_cast<uint32_t>(id) &&
        !out->present) {
      out->present = true;
      out->path = path;
      out->offset = entry.offset;
      out->size = entry.size;
    }
  };
  for (const platform::TrailerEntry& entry : trailer.entries) {
    take(entry, kSettingsResourceType, kSettingsResourceId, &location->settings);
    take(entry, kFileStructureResourceType, kFileStructureResourceId, &location->table);
    take(entry, kPayloadResourceType, kPayloadResourceId, &location->payload);
  }
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparatorText + name;
}

// "A/B/f" for a record, from the parent ids (bounded, so that a damaged
// table cannot make it loop).
std::string RecordPath(const std::vector<FileRecord>& records, size_t index) {
  std::string path = records[index].name;
  int64_t parent = records[index].parentId;
  for (int depth = 0;
       parent >= 0 && static_cast<uint64_t>(parent) < records.size() && depth < kDeepestFolder;
       ++depth) {
    path = records[static_cast<size_t>(parent)].name + "/" + path;
    parent = records[static_cast<size_t>(parent)].parentId;
  }
  return path;
}

std::string RecordLabel(const std::vector<FileRecord>& records, size_t index) {
  return "table record " + std::to_string(index) + " ('" + RecordPath(records, index) + "')";
}

struct LevelChecker {
  const std::vector<FileRecord>& records;
  std::string* fault;

  bool Fail(size_t index, const std::string& message) {
    *fault = RecordLabel(records, index) + ": " + message;
    return false;
  }

  bool Dot(size_t index, const char* name, int64_t parentId) {
    if (index >= records.size()) {
      *fault = "the table ends where a '" + std::string(name) + "' record belongs";
      return false;
    }
    const FileRecord& record = records[index];
    if (record.name != name) {
      return Fail(index, "expected '" + std::string(name) + "', which starts every folder");
    }
    if (record.isDirectory != 1 || record.size != 0 || record.firstChildId != kNoLink) {
      return Fail(index, "a '" + std::string(name) + "' record must be an empty folder entry");
    }
    if (record.parentId != parentId)
      return Fail(index, "wrong parent id");
    return true;
  }

  // Checks the level whose "." record is at `index`; `*end` receives the
  // index after the level's last record.
  bool Level(size_t index, int64_t parentId, int depth, size_t* end) {
    if (depth > kDeepestFolder)
      return Fail(index, "folders nest too deeply");
    if (!Dot(index, ".", parentId) || !Dot(index + 1, "..", parentId))
      return false;
    if (records[index].nextSiblingId != static_cast<int64_t>(index + 1)) {
      return Fail(index, "next sibling id must name the '..' record");
    }
    size_t at = index + 1;
    while (true) {
      const FileRecord& current = records[at];
      size_t after = at + 1;
      if (at > index + 1) {
        if (current.parentId != parentId)
          return Fail(at, "wrong parent id");
        if (!IsCarriableName(current.name))
          return Fail(at, "the updater refuses this name");
        if (current.isDirectory == 1) {
          if (current.size != 0)
            return Fail(at, "a folder with a size");
          if (current.firstChildId != static_cast<int64_t>(at + 1)) {
            return Fail(at, "first child id must name the next record");
          }
          if (!Level(at + 1, current.id, depth + 1, &after))
            return false;
        } else if (current.isDirectory == 0) {
          if (current.firstChildId != kNoLink)
            return Fail(at, "a file with a first child id");
        } else {
          return Fail(at, "isDirectory is " + std::to_string(current.isDirectory));
        }
      }
      if (current.nextSiblingId == kNoLink) {
        *end = after;
        return true;
      }
      if (current.nextSiblingId != static_cast<int64_t>(after) || after >= records.size()) {
        return Fail(at, "next sibling id " + std::to_string(current.nextSiblingId) +
                            " does not name the record after the entry (" + std::to_string(after) +
                            ")");
      }
      at = after;
    }
  }
};

// Follows the payload entries against the file records as bytes come in.
class PayloadChecker {
 public:
  explicit PayloadChecker(const std::vector<FileRecord>& records) : records_(records) { Advance(); }

  bool Consume(const unsigned char* data, size_t size, std::string* fault) {
    while (size > 0) {
      if (remaining_ > 0) {
        uint64_t step = std::min<uint64_t>(remaining_, size);
        remaining_ -= step;
        data += step;
        size -= static_cast<size_t>(step);
        if (remaining_ == 0) {
          ++next_;
          Advance();
        }
        continue;
      }
      if (next_ >= records_.size()) {
        *fault = "payload: bytes after the last entry";
        return false;
      }
      size_t step = std::min(size, kPayloadEntryHeaderSize - header_.size());
      header_.insert(header_.end(), data, data + step);
      data += step;
      size -= step;
      if (header_.size() == kPayloadEntryHeaderSize && !TakeHeader(fault))
        return false;
    }
    return true;
  }

  bool Finish(std::string* fault) {
    if (next_ < records_.size()) {
      *fault = "payload: ends before the entry of " + RecordLabel(records_, next_);
      return false;
    }
    return true;
  }

 private:
  // Moves to the next file record.
  void Advance() {
    while (next_ < records_.size() && records_[next_].isDirectory != 0)
      ++next_;
  }

  bool TakeHeader(std::string* fault) {
    PayloadEntryHeader header = DecodePayloadEntryHeader(header_.data());
    header_.clear();
    const FileRecord& record = records_[next_];
    std::string label = "payload entry of " + RecordLabel(records_, next_);
    if (header.magic != kPayloadEntryMagic) {
      *fault = label + ": magic " + std::to_string(header.magic) + ", expected " +
               std::to_string(kPayloadEntryMagic);
      return false;
    }
    if (header.nodeId != static_cast<uint64_t>(record.id)) {
      *fault = label + ": node id " + std::to_string(header.nodeId) + ", expected " +
               std::to_string(record.id);
      return false;
    }
    if (header.size != record.size) {
      *fault = label + ": size " + std::to_string(header.size) + ", the table says " +
               std::to_string(record.size);
      return false;
    }
    remaining_ = header.size;
    if (remaining_ == 0) {
      ++next_;
      Advance();
    }
    return true;
  }

  const std::vector<FileRecord>& records_;
  size_t next_ = 0;
  uint64_t remaining_ = 0;
  std::vector<unsigned char> header_;
};

bool ReadTable(const ResourceLocation& location, PackageContents* contents, std::string* error) {
  std::vector<unsigned char> table;
  if (!InflateResource(
          location,
          [&](const unsigned char* data, size_t size) {
            table.insert(table.end(), data, data + size);
            return true;
          },
          error)) {
    *error = "file-structure table: " + *error;
    return false;
  }
  if (table.size() < kFileTableHeaderSize) {
    *error = "file-structure table: shorter than its 8-byte header";
    return false;
  }
  contents->formatTag = LoadU32(table.data());
  contents->recordCount = LoadU32(table.data() + 4);
  size_t body = table.size() - kFileTableHeaderSize;
  if (body % kFileRecordSize != 0) {
    *error = "file-structure table: ends inside a record (" + std::to_string(body) +
             " bytes after the header)";
    return false;
  }
  contents->records.clear();
  for (size_t at = kFileTableHeaderSize; at < table.size(); at += kFileRecordSize) {
    contents->records.push_back(DecodeFileRecord(table.data() + at));
  }
  return true;
}

}  // namespace

bool LocatePackage(const std::string& path, PackageLocation* location, std::string* error) {
  *location = PackageLocation();
  std::error_code failure;
  if (fs::is_directory(path, failure)) {
    location->description = "resource folder";
    location->settings = WholeFile(Join(path, kSettingsFileName));
    location->table = WholeFile(Join(path, kTableFileName));
    location->payload = WholeFile(Join(path, kPayloadFileName));
    if (!location->settings.present && !location->table.present && !location->payload.present) {
      *error = "'" + path + "' holds none of " + kSettingsFileName + ", " + kTableFileName +
               " and " + kPayloadFileName;
      return false;
    }
    return true;
  }
  if (!fs::exists(path, failure)) {
    *error = "'" + path + "' does not exist";
    return false;
  }
  if (DetectStubKind(path) == StubKind::kWindows) {
    if (!LocateInPe(path, location, error))
      return false;
  } else {
    platform::TrailerDirectory trailer;
    if (!platform::ReadResourceTrailer(path, &trailer)) {
      *error = "'" + path + "' is neither an updater with a package nor a folder of package " +
               "resources";
      return false;
    }
    LocateInTrailer(path, trailer, location);
  }
  if (!location->settings.present && !location->table.present && !location->payload.present) {
    *error = "'" + path + "' is an updater without a package";
    return false;
  }
  return true;
}

bool ReadWhole(const ResourceLocation& resource, std::vector<unsigned char>* bytes,
               std::string* error) {
  std::ifstream in(resource.path, std::ios::binary);
  bytes->assign(static_cast<size_t>(resource.size), 0);
  in.seekg(static_cast<std::streamoff>(resource.offset));
  if (!in || !in.read(reinterpret_cast<char*>(bytes->data()),
                      static_cast<std::streamsize>(bytes->size()))) {
    *error = "cannot read '" + resource.path + "'";
    return false;
  }
  return true;
}

bool InflateResource(const ResourceLocation& resource,
                     const std::function<bool(const unsigned char*, size_t)>& sink,
                     std::string* error) {
  std::ifstream in(resource.path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(resource.offset));
  if (!in) {
    *error = "cannot read '" + resource.path + "'";
    return false;
  }
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    *error = "cannot start gzip decompression";
    return false;
  }
  std::vector<unsigned char> input(kChunk);
  std::vector<unsigned char> output(kChunk);
  uint64_t left = resource.size;
  int result = Z_OK;
  bool ok = true;
  while (ok && result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (left == 0) {
        *error = "unexpected end of the gzip stream";
        ok = false;
        break;
      }
      size_t step = static_cast<size_t>(std::min<uint64_t>(left, input.size()));
      if (!in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(step))) {
        *error = "cannot read '" + resource.path + "'";
        ok = false;
        break;
      }
      left -= step;
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(step);
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
      *error = stream.msg != nullptr ? stream.msg : "damaged gzip stream";
      ok = false;
      break;
    }
    size_t produced = output.size() - stream.avail_out;
    if (produced > 0 && !sink(output.data(), produced)) {
      ok = false;
      break;
    }
  }
  if (ok && (stream.avail_in != 0 || left != 0)) {
    *error = "bytes after the end of the gzip stream";
    ok = false;
  }
  inflateEnd(&stream);
  return ok;
}

bool ReadPackageContents(const PackageLocation& location, PackageContents* contents,
                         std::string* error) {
  *contents = PackageContents();
  if (!location.settings.present) {
    *error = "no settings record (resource SETTINGS 132)";
    return false;
  }
  if (location.settings.size > kLargestSettings) {
    *error = "settings record: " + std::to_string(location.settings.size) + " bytes, expected " +
             std::to_string(kSettingsRecordSize);
    return false;
  }
  std::vector<unsigned char> record;
  if (!ReadWhole(location.settings, &record, error))
    return false;
  contents->settingsSize = record.size();
  contents->settings = DecodeSettingsRecord(record.data(), record.size());
  if (!location.table.present) {
    *error = "no file-structure table (resource FILESTRUCTURE 131)";
    return false;
  }
  contents->tableGzipBytes = location.table.size;
  contents->payloadGzipBytes = location.payload.present ? location.payload.size : 0;
  return ReadTable(location.table, contents, error);
}

bool CheckTableLayout(const std::vector<FileRecord>& records, std::string* fault) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].id != static_cast<int64_t>(i)) {
      *fault = RecordLabel(records, i) + ": id " + std::to_string(records[i].id) +
               ", expected its index " + std::to_string(i);
      return false;
    }
  }
  LevelChecker checker{records, fault};
  size_t end = 0;
  if (!checker.Level(0, kTopLevelParent, 0, &end))
    return false;
  if (end != records.size()) {
    *fault = RecordLabel(records, end) + ": follows the last top-level entry";
    return false;
  }
  return true;
}

bool VerifyPackage(const PackageLocation& location, PackageContents* contents, std::string* fault,
                   const std::function<void(uint64_t, uint64_t)>& progress) {
  if (!ReadPackageContents(location, contents, fault))
    return false;

  std::vector<unsigned char> record;
  if (!ReadWhole(location.settings, &record, fault))
    return false;
  if (record.size() != kSettingsRecordSize) {
    *fault = "settings record: " + std::to_string(record.size()) + " bytes, expected " +
             std::to_string(kSettingsRecordSize);
    return false;
  }
  const struct {
    const char* name;
    size_t offset, size;
  } texts[] = {{"title", kTitleOffset, kTitleSize},
               {"author", kAuthorOffset, kAuthorSize},
               {"removal list", kRemovalListOffset, kRemovalListSize}};
  for (const auto& text : texts) {
    if (std::memchr(record.data() + text.offset, 0, text.size) == nullptr) {
      *fault = std::string("settings record: the ") + text.name + " runs past its field";
      return false;
    }
  }

  const std::vector<FileRecord>& records = contents->records;
  if (contents->formatTag != kFileTableFormatTag) {
    *fault = "file-structure table: format tag " + std::to_string(contents->formatTag) +
             ", expected " + std::to_string(kFileTableFormatTag);
    return false;
  }
  if (contents->recordCount != records.size()) {
    *fault = "file-structure table: the header counts " + std::to_string(contents->recordCount) +
             " records, the table holds " + std::to_string(records.size());
    return false;
  }
  if (!CheckTableLayout(records, fault))
    return false;

  if (!location.payload.present) {
    *fault = "no payload (resource COMPRESSEDBINARY 130)";
    return false;
  }
  uint64_t expected = 0;
  for (const FileRecord& file : records) {
    if (file.isDirectory == 0)
      expected += kPayloadEntryHeaderSize + file.size;
  }
  PayloadChecker checker(records);
  uint64_t done = 0;
  std::string payloadFault;
  bool inflated = InflateResource(
      location.payload,
      [&](const unsigned char* data, size_t size) {
        done += size;
        if (progress)
          progress(done, expected);
        return checker.Consume(data, size, &payloadFault);
      },
      fault);
  contents->payloadBytes = done;
  if (!payloadFault.empty()) {
    *fault = payloadFault;
    return false;
  }
  if (!inflated) {
    *fault = "payload: " + *fault;
    return false;
  }
  return checker.Finish(fault);
}

}  // namespace pack
