/*
 * Finds the settings record, file table and payload of an update package and checks that they fit
 * together. LocatePackage and LocatePrebuilt fill a PackageLocation with path, offset and size for
 * each resource, whether it sits in a folder, a Windows executable, a Linux trailer or loose
 * files. ReadPackageContents then decodes the settings and the inflated table from that location.
 * VerifyPackage starts with that reading, proves both, and streams the payload through
 * PayloadChecker, which walks the decoded records in step with the bytes. Failures go into the
 * caller's OsError, and a reading stops at the first one.
 */
#include "tools/pack/package_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "package/gzip.h"
#include "package/package_resources.h"
#include "package/payload_format.h"
#include "package/removal_items.h"
#include "package/table_proof.h"
#include "platform/ascii_case.h"
#include "platform/byte_order.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "platform/resource_trailer.h"
#include "platform/tool_files.h"
#include "tools/pack/pe_resources.h"
#include "tools/pack/stamp.h"
#include "tools/pack/updater_mark.h"

namespace pack {
namespace {

namespace fs = std::filesystem;

// Upper bound in bytes (1,048,576), tested before ReadWhole allocates a buffer of the size the
// location claims.
constexpr uint64_t kLargestSettings = 1 << 20;
// Parent ids followed at most this far when a record's path is named, so
// that a damaged table cannot make the naming loop.
constexpr int kLongestParentChain = 4096;

// Records a fault found at `place` (empty: the package as a whole) and gives
// false, so that a check can end with it.
bool Fail(platform::OsError* fault, const std::string& place, const std::string& detail) {
  platform::StoreError(fault, platform::MakeFaultAt(place, detail));
  return false;
}

// Why a reading failed: the library's message alone, or the whole failure
// where the system gave an error number.
std::string ReasonOf(const platform::OsError& failure) {
  return failure.detail.empty() ? failure.Describe() : failure.detail;
}

// Treats a whole file as one resource, so the offset stays as constructed. A missing path or a
// folder gives a location that is not present, which callers must test; it is not an error here.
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

// Fills the three locations from the executable's resource list. True means the list could be
// read, not that a package was found; LocatePackage tests for that afterwards.
bool LocateInPe(const std::string& path, PackageLocation* location, platform::OsError* error) {
  std::vector<PeResource> resources;
  std::string reason;
  if (!ReadPeResources(path, &resources, &reason)) {
    // The reader's own text names the file already.
    platform::StoreError(error, platform::MakeTextError("read package", "", reason));
    return false;
  }
  location->description = "Windows updater";
  location->deepestFolder = kDeepestFolderOnWindows;
  auto take = [&](const PeResource& resource, const char* type, int id, ResourceLocation* out) {
    // A match needs a named type, compared without regard to case, and a numeric resource name
    // equal to the id.
    if (resource.type.isName && platform::EqualsIgnoringCase(resource.type.Describe(), type) &&
        !resource.name.isName && resource.name.id == static_cast<uint32_t>(id)) {
      // The packer writes language 1033; any other is taken only if no
      // 1033 one is there.
      if (out->present && resource.language != kPackageResourceLanguage)
        return;
      // All fields are overwritten together, so offset and size belong to the same resource. With
      // languages 1031, 1036 and 1033 in that order, the first is taken, the second skipped and
      // the third replaces the first.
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

// Counterpart of LocateInPe for a trailer directory that has already been read. Entries are
// matched by type and id without a language, so the first match wins and later duplicates are
// ignored.
void LocateInTrailer(const std::string& path, const platform::TrailerDirectory& trailer,
                     PackageLocation* location) {
  location->description = "Linux updater";
  location->deepestFolder = kDeepestFolderOnLinux;
  auto take = [&](const platform::TrailerEntry& entry, const char* type, int id,
                  ResourceLocation* out) {
    if (platform::EqualsIgnoringCase(entry.type, type) && entry.id == static_cast<uint32_t>(id) &&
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

// "A/B/f" for a record, from the parent ids (bounded, so that a damaged
// table cannot make it loop).
std::string RecordPath(const std::vector<FileRecord>& records, size_t index) {
  // The path grows from the leaf upwards. With records 0 "A" (parent -1), 1 "B" (parent 0) and 2
  // "f" (parent 1), index 2 gives "f", then "B/f", then "A/B/f". A parent id is used as a position
  // in the vector, and a negative or out-of-range one ends the walk.
  std::string path = records[index].name;
  int64_t parent = records[index].parentId;
  for (int depth = 0;
       parent >= 0 && static_cast<uint64_t>(parent) < records.size() && depth < kLongestParentChain;
       ++depth) {
    path = records[static_cast<size_t>(parent)].name + "/" + path;
    parent = records[static_cast<size_t>(parent)].parentId;
  }
  return path;
}

std::string RecordLabel(const std::vector<FileRecord>& records, size_t index) {
  return "table record " + std::to_string(index) + " ('" + RecordPath(records, index) + "')";
}

// Follows the payload entries against the file records as bytes come in.
class PayloadChecker {
 public:
  // Moves at once to the first file record, as the table may begin with directories. The vector is
  // held by reference, so it must outlive the checker and stay unchanged.
  explicit PayloadChecker(const std::vector<FileRecord>& records) : records_(records) { Advance(); }

  // Takes chunks cut at any point, since a header or a body may span several calls. The state
  // between calls is remaining_ for a body and header_ for a partly collected header. With 10 body
  // bytes left and chunks of 4, remaining_ goes 10, 6, 2, 0, and the last 2 bytes of the third
  // chunk begin the next header.
  bool Consume(const unsigned char* data, size_t size, platform::OsError* fault) {
    while (size > 0) {
      if (remaining_ > 0) {
        uint64_t step = std::min<uint64_t>(remaining_, size);
        remaining_ -= step;
        data += step;
        size -= static_cast<size_t>(step);
        // The record is left behind once its last body byte has been seen; Finish relies on this
        // to notice a body that was cut short.
        if (remaining_ == 0) {
          ++next_;
          Advance();
        }
        continue;
      }
      // No body is open and no file record is left, so further bytes belong to nothing. This test
      // also keeps TakeHeader from indexing past the records.
      if (next_ >= records_.size())
        return Fail(fault, "payload", "bytes after the last entry");
      // Takes no more than the header still lacks. The step is never zero, because TakeHeader
      // empties header_ as soon as it is full, so the loop always moves on.
      size_t step = std::min(size, kPayloadEntryHeaderSize - header_.size());
      header_.insert(header_.end(), data, data + step);
      data += step;
      size -= step;
      if (header_.size() == kPayloadEntryHeaderSize && !TakeHeader(fault))
        return false;
    }
    return true;
  }

  // Call once after the last chunk. next_ passes a record only when its entry is complete, so this
  // one test catches a stream that ends between entries, inside a header or inside a body.
  bool Finish(platform::OsError* fault) {
    if (next_ < records_.size())
      return Fail(fault, "payload", "ends before the entry of " + RecordLabel(records_, next_));
    return true;
  }

 private:
  // Moves to the next file record.
  void Advance() {
    // Directories have no payload entry and are skipped. A file record stops the loop, so callers
    // must increment next_ first to leave a finished one.
    while (next_ < records_.size() && records_[next_].isDirectory != 0)
      ++next_;
  }

  // Runs when header_ holds exactly one full header and next_ names a file record. It checks the
  // header against that record and opens the body.
  bool TakeHeader(platform::OsError* fault) {
    PayloadEntryHeader header = DecodePayloadEntryHeader(header_.data());
    // Emptied here so that the next entry starts collecting from its first byte.
    header_.clear();
    const FileRecord& record = records_[next_];
    std::string label = "payload entry of " + RecordLabel(records_, next_);
    const std::string mismatch = PayloadEntryMismatch(header, record.id, record.size);
    if (!mismatch.empty())
      return Fail(fault, label, mismatch);
    remaining_ = header.size;
    // An empty file has no body bytes, so the branch in Consume that closes an entry would never
    // run for it; the entry is closed here instead.
    if (remaining_ == 0) {
      ++next_;
      Advance();
    }
    return true;
  }

  // Between calls next_ is either a file record or the end of the table.
  const std::vector<FileRecord>& records_;
  size_t next_ = 0;
  // Body bytes still to come for record next_; zero means that header bytes are expected.
  uint64_t remaining_ = 0;
  std::vector<unsigned char> header_;
};

// Inflates the whole table into memory, then splits it into a header and fixed-size records. The
// contents are changed only after the length of the header has been checked.
bool ReadTable(const ResourceLocation& location, PackageContents* contents,
               platform::OsError* error) {
  std::vector<unsigned char> table;
  platform::OsError inflating;
  if (!InflateResource(
          location,
          [&](const unsigned char* data, size_t size) {
            table.insert(table.end(), data, data + size);
            return true;
          },
          &inflating)) {
    return Fail(error, "file-structure table", ReasonOf(inflating));
  }
  if (table.size() < kFileTableHeaderSize)
    return Fail(error, "file-structure table", "shorter than its 8-byte header");
  // Format tag and record count are the two 32-bit header fields, at bytes 0 and 4. The records
  // themselves are counted by the table's length, not by the stored count.
  contents->formatTag = platform::LoadU32(table.data());
  contents->recordCount = platform::LoadU32(table.data() + 4);
  size_t body = table.size() - kFileTableHeaderSize;
  // Every decoding step below reads a full record, so a partial one at the end must be refused
  // first. A table of just the header passes and gives no records.
  if (body % kFileRecordSize != 0) {
    return Fail(error, "file-structure table",
                "ends inside a record (" + std::to_string(body) + " bytes after the header)");
  }
  contents->records.clear();
  for (size_t at = kFileTableHeaderSize; at < table.size(); at += kFileRecordSize) {
    contents->records.push_back(DecodeFileRecord(table.data() + at));
  }
  // Moved last, because the loop above still reads from it. VerifyPackage needs these raw bytes to
  // build the file tree.
  contents->table = std::move(table);
  return true;
}

}  // namespace

// Tests go from the cheapest to the most specific: folder, existence, kind of executable, updater
// mark, then the package itself. Success promises at least one of the three resources, not all of
// them.
bool LocatePackage(const std::string& path, PackageLocation* location, platform::OsError* error) {
  *location = PackageLocation();
  auto refuse = [&](const std::string& reason) {
    platform::StoreError(error, platform::MakeTextError("read package", path, reason));
    return false;
  };
  std::error_code failure;
  if (fs::is_directory(path, failure)) {
    location->description = "resource folder";
    // A folder does not tell which platform it is meant for, so the stricter of the two depth
    // limits applies.
    location->deepestFolder = std::min(kDeepestFolderOnWindows, kDeepestFolderOnLinux);
    location->settings = WholeFile(platform::Join(path, kSettingsFileName));
    location->table = WholeFile(platform::Join(path, kTableFileName));
    location->payload = WholeFile(platform::Join(path, kPayloadFileName));
    // One resource is enough here; ReadPackageContents and VerifyPackage name the ones that are
    // missing.
    if (!location->settings.present && !location->table.present && !location->payload.present) {
      return refuse(std::string("it holds none of ") + kSettingsFileName + ", " + kTableFileName +
                    " and " + kPayloadFileName);
    }
    return true;
  }
  if (!fs::exists(path, failure))
    return refuse("it does not exist");
  const StubKind kind = DetectStubKind(path);
  if (kind == StubKind::kUnknown)
    return refuse("it is neither an updater with a package nor a folder of package resources");
  // Another program that carries a package is not an updater: it would
  // never install it.
  std::string reason;
  if (!HasUpdaterMark(path, kind, &reason))
    return refuse("it is not a Quillmar updater (" + reason + ")");
  if (kind == StubKind::kWindows) {
    // LocateInPe has stored its own error by now, so refuse is not called, as it would store a
    // second one.
    if (!LocateInPe(path, location, error))
      return false;
  } else {
    platform::TrailerDirectory trailer;
    if (!platform::ReadResourceTrailer(path, &trailer))
      return refuse("it is an updater without a package");
    LocateInTrailer(path, trailer, location);
  }
  // Reached by both kinds: the resource list or trailer was readable but held none of the three
  // resources.
  if (!location->settings.present && !location->table.present && !location->payload.present)
    return refuse("it is an updater without a package");
  return true;
}

// Cannot fail by itself. A path that is not a regular file leaves its resource marked as not
// present, and the reading functions report it later.
PackageLocation LocatePrebuilt(const std::string& settingsPath, const std::string& tablePath,
                               const std::string& payloadPath) {
  PackageLocation location;
  location.description = "prebuilt resources";
  location.deepestFolder = std::min(kDeepestFolderOnWindows, kDeepestFolderOnLinux);
  location.settings = WholeFile(settingsPath);
  location.table = WholeFile(tablePath);
  location.payload = WholeFile(payloadPath);
  return location;
}

// Allocates the full claimed size before reading, so callers should bound resource.size first, as
// ReadPackageContents does for the settings.
bool ReadWhole(const ResourceLocation& resource, std::vector<unsigned char>* bytes,
               platform::OsError* error) {
  platform::FileStream in;
  if (!platform::OpenInputFile(resource.path, &in, error))
    return false;
  bytes->assign(static_cast<size_t>(resource.size), 0);
  // A short read counts as failure. Failed() then separates a system error, reported with its
  // number, from a file that simply ends too early.
  if (!in.Skip(resource.offset) || in.Read(bytes->data(), bytes->size()) != bytes->size()) {
    platform::StoreError(error, in.Failed()
                                    ? platform::MakeOsError("read", resource.path, in.Error())
                                    : platform::MakeTextError("read", resource.path,
                                                              "the file ends inside the resource"));
    return false;
  }
  return true;
}

// Passes the decompressed bytes to the sink piece by piece, so a large payload need not fit in
// memory. Any result other than kGood becomes false.
bool InflateResource(const ResourceLocation& resource,
                     const std::function<bool(const unsigned char*, size_t)>& sink,
                     platform::OsError* error) {
  return InflateGzip(resource.path, resource.offset, resource.size, sink, error) ==
         PackageRead::kGood;
}

// Decodes settings and table without judging them: a settings record of unusual size is accepted
// up to the limit, and a missing payload is no error. VerifyPackage adds those checks.
bool ReadPackageContents(const PackageLocation& location, PackageContents* contents,
                         platform::OsError* error) {
  *contents = PackageContents();
  if (!location.settings.present)
    return Fail(error, "", "no settings record (resource SETTINGS 132)");
  if (location.settings.size > kLargestSettings) {
    return Fail(error, "settings record",
                std::to_string(location.settings.size) + " bytes, expected " +
                    std::to_string(kSettingsRecordSize));
  }
  std::vector<unsigned char> record;
  if (!ReadWhole(location.settings, &record, error))
    return false;
  contents->settingsSize = record.size();
  contents->settings = DecodeSettingsRecord(record.data(), record.size());
  if (!location.table.present)
    return Fail(error, "", "no file-structure table (resource FILESTRUCTURE 131)");
  contents->tableGzipBytes = location.table.size;
  // Zero stands for a payload that is not present.
  contents->payloadGzipBytes = location.payload.present ? location.payload.size : 0;
  return ReadTable(location.table, contents, error);
}

// Checks run in order of dependence: settings, removal list, table, then payload, whose entries
// are compared with the proven table. The contents stay filled as far as the reading got, even
// when false is returned.
bool VerifyPackage(const PackageLocation& location, PackageContents* contents,
                   platform::OsError* fault,
                   const std::function<void(uint64_t, uint64_t)>& progress) {
  if (!ReadPackageContents(location, contents, fault))
    return false;

  // Read a second time because the contents keep the decoded settings, while the proof works on
  // the raw bytes.
  std::vector<unsigned char> record;
  if (!ReadWhole(location.settings, &record, fault))
    return false;
  if (record.size() != kSettingsRecordSize) {
    return Fail(
        fault, "settings record",
        std::to_string(record.size()) + " bytes, expected " + std::to_string(kSettingsRecordSize));
  }
  if (!ProveSettingsRecord(record.data(), record.size(), fault))
    return false;
  std::vector<RemovalItem> items;
  if (!ParseRemovalList(contents->settings.removalList, &items, fault))
    return false;

  // The table is proven by the updater's own proof, so that verify passes
  // exactly the tables an updater accepts.
  const std::vector<FileRecord>& records = contents->records;
  // Built from the raw table bytes rather than from the decoded records, which serve the payload
  // check below.
  FileTree tree = BuildFileTree(contents->table.data(), contents->table.size());
  if (!ProveFileTree(tree, location.deepestFolder, fault))
    return false;

  if (!location.payload.present)
    return Fail(fault, "", "no payload (resource COMPRESSEDBINARY 130)");
  // Total for the progress callback, not a check. Files of 10, 0 and 5 bytes give 15 plus three
  // entry headers; directories add nothing.
  uint64_t expected = 0;
  for (const FileRecord& file : records) {
    if (file.isDirectory == 0)
      expected += kPayloadEntryHeaderSize + file.size;
  }
  PayloadChecker checker(records);
  uint64_t done = 0;
  platform::OsError payloadFault;
  platform::OsError inflating;
  bool inflated = InflateResource(
      location.payload,
      [&](const unsigned char* data, size_t size) {
        // Counted before the check, so payloadBytes includes the chunk in which a fault was found.
        done += size;
        if (progress)
          progress(done, expected);
        return checker.Consume(data, size, &payloadFault);
      },
      &inflating);
  contents->payloadBytes = done;
  // A fault the checker found stopped the decompression; it comes first.
  if (!payloadFault.detail.empty()) {
    // Kept apart from the inflating error, so that the precise entry at fault is reported rather
    // than a stopped decompression.
    platform::StoreError(fault, payloadFault);
    return false;
  }
  if (!inflated)
    return Fail(fault, "payload", ReasonOf(inflating));
  // A payload can inflate without error and still hold too few entries, which shows only once the
  // stream has ended.
  return checker.Finish(fault);
}

}  // namespace pack
