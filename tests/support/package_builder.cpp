/*
 * Turns a test's package description into table records and payload bytes, compresses them, and
 * puts the result into a file that resource lookups can read. BuildPackageParts collects the paths
 * in a tree of Folder objects, converts it to TableItem lists, has LayOutFileTable number them and
 * then writes the payload from the finished records. CompressParts is a separate step, so a test
 * can alter the pieces in between. ScopedPackage comes last: it writes the file and points the
 * process-wide resource lookup at it.
 */
#include "tests/support/package_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "package/gzip_writer.h"
#include "package/package_resources.h"
#include "package/payload_format.h"
#include "platform/resource_trailer.h"
#include "platform/resources.h"
#include "tests/support/test_files.h"
#include "tools/pack/stamp.h"

namespace testing_support {
namespace {

// A folder of the description while it is being collected; std::map keeps
// names in byte-wise order, as the packer's walk does.
struct Folder {
  std::map<std::string, Folder> folders;
  // Points at the contents held by the PackageDescription, which must therefore outlive the tree.
  std::map<std::string, const std::string*> files;
};

// Empty names are dropped, so "/A//f/" gives "A" and "f", and a path made of slashes alone gives
// an empty list.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    if (end > start)
      names.push_back(path.substr(start, end - start));
    // Steps past the slash. After the last name this is size() + 1, which ends the loop; an empty
    // path ends after one pass in the same way.
    start = end + 1;
  }
  return names;
}

// Walks down the first `count` names and creates each missing folder through operator[]. A caller
// with a file path passes one less than the number of names, so that the file's own name does not
// become a folder. The pointer stays valid while more folders are added, since std::map does not
// move its elements.
Folder* FolderAt(Folder* root, const std::vector<std::string>& names, size_t count) {
  Folder* folder = root;
  for (size_t i = 0; i < count; ++i)
    folder = &folder->folders[names[i]];
  return folder;
}

// Folders and files of one level, merged into one name order. A name used
// for both a folder and a file is a fault of the description.
std::vector<TableItem> ToItems(const Folder& folder, const PackageDescription& description) {
  // Folders and files come from two maps, each sorted by itself; going through a third map sorts
  // them together, so a file "b" lands between folders "a" and "c".
  std::map<std::string, TableItem> items;
  for (const auto& [name, sub] : folder.folders) {
    TableItem item;
    item.name = name;
    item.isDirectory = true;
    item.lastWriteTime = description.lastWriteTime;
    item.creationTime = description.creationTime;
    item.children = ToItems(sub, description);
    items[name] = std::move(item);
  }
  for (const auto& [name, content] : folder.files) {
    // Records the failure and goes on; the file then takes the folder's place under that name.
    EXPECT_EQ(items.count(name), 0u) << "'" << name << "' is both a folder and a file";
    TableItem item;
    item.name = name;
    item.size = static_cast<uint32_t>(content->size());
    item.lastWriteTime = description.lastWriteTime;
    item.creationTime = description.creationTime;
    items[name] = std::move(item);
  }
  std::vector<TableItem> ordered;
  for (auto& entry : items)
    ordered.push_back(std::move(entry.second));
  return ordered;
}

}  // namespace

std::vector<unsigned char> PackageParts::TableBytes() const {
  return EncodeFileTable(records);
}

std::vector<std::string> RecordPaths(const std::vector<FileRecord>& records) {
  std::vector<std::string> paths(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const FileRecord& record = records[i];
    std::string prefix;
    // A parent's path must already be worked out, so only a parent with a smaller index counts.
    // Any other parentId, as a damaged table may hold, leaves the record with its bare name
    // instead of reading outside `paths`. With "A" at index 2 and "f" at index 5 with parentId 2,
    // paths[5] becomes "A/f".
    if (record.parentId >= 0 && static_cast<size_t>(record.parentId) < i) {
      prefix = paths[static_cast<size_t>(record.parentId)] + "/";
    }
    paths[i] = prefix + record.name;
  }
  return paths;
}

std::vector<unsigned char> PayloadEntry(uint32_t nodeId, const std::string& content,
                                        uint32_t magic) {
  // Sized for the header first, because EncodePayloadEntryHeader writes into existing bytes; the
  // content is then appended behind it.
  std::vector<unsigned char> entry(kPayloadEntryHeaderSize);
  PayloadEntryHeader header;
  header.magic = magic;
  header.nodeId = nodeId;
  header.size = static_cast<uint32_t>(content.size());
  EncodePayloadEntryHeader(header, entry.data());
  entry.insert(entry.end(), content.begin(), content.end());
  return entry;
}

PackageParts BuildPackageParts(const PackageDescription& description) {
  PackageParts parts;
  platform::OsError error;
  parts.settings = EncodeSettingsRecord(description.settings, &error);
  // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that returns a
  // value.
  EXPECT_EQ(parts.settings.size(), kSettingsRecordSize) << error.Describe();

  Folder root;
  std::map<std::string, const std::string*> contents;
  for (const std::string& path : description.folders) {
    std::vector<std::string> names = SplitPath(path);
    FolderAt(&root, names, names.size());
  }
  for (const auto& [path, content] : description.files) {
    std::vector<std::string> names = SplitPath(path);
    EXPECT_FALSE(names.empty()) << "a file needs a name";
    // Without this, names.size() - 1 would wrap around and names.back() would read an empty
    // vector.
    if (names.empty())
      continue;
    Folder* folder = FolderAt(&root, names, names.size() - 1);
    // Of two descriptions of the same path the later wins. The byPath map below follows the same
    // rule, so the size in the table and the content in the payload come from the same entry.
    folder->files[names.back()] = &content;
  }
  parts.records = LayOutFileTable(ToItems(root, description));

  std::vector<std::string> paths = RecordPaths(parts.records);
  std::map<std::string, const std::string*> byPath;
  for (const auto& [path, content] : description.files) {
    std::string normal;
    // Rebuilds the path from its names, so that "A//f" in the description is found under "A/f",
    // the form RecordPaths returns.
    for (const std::string& name : SplitPath(path))
      normal += (normal.empty() ? "" : "/") + name;
    byPath[normal] = &content;
  }
  for (size_t i = 0; i < parts.records.size(); ++i) {
    const FileRecord& record = parts.records[i];
    if (record.isDirectory != 0)
      continue;
    // Entries follow the order of the table and carry the record's id, which is known only after
    // LayOutFileTable has run. The lookup uses at(), which throws if a file record has no content
    // in the description.
    std::vector<unsigned char> entry =
        PayloadEntry(static_cast<uint32_t>(record.id), *byPath.at(paths[i]));
    parts.payload.insert(parts.payload.end(), entry.begin(), entry.end());
  }
  return parts;
}

// Each level adds three records: ".", ".." and one entry, which is a folder on every level but the
// last. Ids equal positions, so `depth` folders give 3 * (depth + 1) records. For depth 1, records
// 0 to 2 are the top level, record 2 is the folder with firstChildId 3, and records 3 to 5 have
// parentId 2, with the file at 5.
std::vector<FileRecord> NestedFolderRecords(size_t depth, const std::string& fileName,
                                            const std::string& folderName) {
  std::vector<FileRecord> records;
  for (size_t level = 0; level <= depth; ++level) {
    const int64_t base = static_cast<int64_t>(records.size());
    // The folder that holds this level is the last record of the level before, hence base - 1.
    const int64_t parent = level == 0 ? kTopLevelParent : base - 1;
    FileRecord dot;
    dot.name = ".";
    dot.isDirectory = 1;
    dot.id = base;
    dot.nextSiblingId = base + 1;
    dot.parentId = parent;
    FileRecord dotDot = dot;
    dotDot.name = "..";
    dotDot.id = base + 1;
    dotDot.nextSiblingId = base + 2;
    FileRecord entry;
    const bool folder = level < depth;
    entry.name = folder ? folderName : fileName;
    entry.isDirectory = folder ? 1 : 0;
    entry.id = base + 2;
    entry.firstChildId = folder ? base + 3 : kNoLink;
    entry.parentId = parent;
    records.insert(records.end(), {dot, dotDot, entry});
  }
  return records;
}

PackageResources CompressParts(const PackageParts& parts) {
  return CompressParts(parts, parts.TableBytes());
}

PackageResources CompressParts(const PackageParts& parts,
                               const std::vector<unsigned char>& tableBytes) {
  PackageResources resources;
  resources.settings = parts.settings;
  resources.table = GzipBytes(tableBytes);
  resources.payload = GzipBytes(parts.payload);
  return resources;
}

void WritePackageExecutable(const std::string& path, const PackageResources& resources) {
  std::vector<pack::StampResource> stamps;
  auto add = [&](const std::optional<std::vector<unsigned char>>& bytes, const char* type, int id) {
    // A resource left out gets no stamp at all, which differs from one that is present with zero
    // bytes.
    if (!bytes.has_value())
      return;
    pack::StampResource resource;
    resource.type = type;
    resource.id = static_cast<uint32_t>(id);
    resource.bytes = *bytes;
    stamps.push_back(std::move(resource));
  };
  add(resources.settings, kSettingsResourceType, kSettingsResourceId);
  add(resources.table, kFileStructureResourceTypeStored, kFileStructureResourceId);
  add(resources.payload, kPayloadResourceTypeStored, kPayloadResourceId);

#ifdef _WIN32
  // Windows reads resources only from a PE image: a copy of this very test
  // executable serves as the stub.
  std::string error;
  ASSERT_TRUE(pack::StampUpdater(platform::ExecutablePath(), path, stamps, &error)) << error;
#else
  // The Linux lookup reads the trailer of any file; a few bytes stand in
  // for the executable.
  std::string stub = path + ".stub";
  WriteFile(stub, "quill test stub\n");
  std::vector<platform::TrailerResource> trailer;
  for (const pack::StampResource& stamp : stamps) {
    platform::TrailerResource resource;
    resource.type = stamp.type;
    resource.id = stamp.id;
    resource.bytes = stamp.bytes;
    trailer.push_back(std::move(resource));
  }
  platform::OsError error;
  bool written = platform::WriteResourceTrailer(stub, path, trailer, &error);
  // Removed before the assertion, which would otherwise return early and leave the stub behind.
  std::remove(stub.c_str());
  ASSERT_TRUE(written) << error.Describe();
#endif
}

ScopedPackage::ScopedPackage(const std::string& path, const PackageResources& resources)
    : path_(path) {
  // The file has to exist before SetResourceModule is pointed at it. The check below is an EXPECT
  // because a constructor cannot use the fatal form.
  WritePackageExecutable(path, resources);
  EXPECT_TRUE(platform::SetResourceModule(path)) << "cannot load '" << path << "'";
}

ScopedPackage::~ScopedPackage() {
  platform::SetResourceModule("");
}

}  // namespace testing_support
