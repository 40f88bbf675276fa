// fuzz_seeds FOLDER: writes a starting corpus for every fuzzing target into
// FOLDER/<target>/, made of well-formed pieces of a small package, so that
// the fuzzers begin from inputs that reach deep into the readers.
#include <cstdio>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "package/gzip.h"
#include "package/payload_format.h"
#include "package/settings_record.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/resource_trailer.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

bool Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
  platform::CreateFolder(folder);
  if (WriteFuzzFile(folder + "/" + name, bytes.data(), bytes.size()))
    return true;
  std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
  return false;
}

TableItem File(const std::string& name, uint32_t size) {
  TableItem item;
  item.name = name;
  item.size = size;
  return item;
}

TableItem Folder(const std::string& name, std::vector<TableItem> children) {
  TableItem item;
  item.name = name;
  item.isDirectory = true;
  item.children = std::move(children);
  return item;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string out = argv[1];
  platform::CreateFolder(out);
  bool ok = true;

  UpdateSettings settings;
  settings.identifier = 54972;
  settings.requiredVersion = 12;
  settings.validatePath = 1;
  settings.title = "Quillmar 5.2 update";
  settings.author = "Quillmar Support";
  settings.screenPathMode = 1;
  settings.removalList = "/Docs/*:/old.dll:\\root\\x.txt";
  ok = Write(out + "/fuzz_settings_record", "several", EncodeSettingsRecord(settings)) && ok;
  settings.removalList = "Docs\\*";
  ok = Write(out + "/fuzz_settings_record", "one", EncodeSettingsRecord(settings)) && ok;

  const std::vector<std::string> contents = {"first", "second file", "", "screen"};
  const std::vector<TableItem> top = {
      Folder("A", {File("f", 5), File("g", 11)}), File("h", 0),
      Folder("Screens", {Folder("[12] Orders", {File("s.scr", 6)})})};
  const std::vector<FileRecord> records = LayOutFileTable(top);
  const Bytes table = EncodeFileTable(records);
  ok = Write(out + "/fuzz_file_table", "small", table) && ok;

  Bytes payload;
  size_t next = 0;
  for (const FileRecord& record : records) {
    if (record.isDirectory != 0)
      continue;
    PayloadEntryHeader header;
    header.nodeId = static_cast<uint32_t>(record.id);
    header.size = record.size;
    unsigned char bytes[kPayloadEntryHeaderSize];
    EncodePayloadEntryHeader(header, bytes);
    payload.insert(payload.end(), bytes, bytes + sizeof bytes);
    const std::string& content = contents[next++];
    payload.insert(payload.end(), content.begin(), content.end());
  }
  Bytes package(4);
  platform::StoreU32(package.data(), static_cast<uint32_t>(table.size()));
  package.insert(package.end(), table.begin(), table.end());
  package.insert(package.end(), payload.begin(), payload.end());
  ok = Write(out + "/fuzz_payload_extract", "small", package) && ok;

  ok = Write(out + "/fuzz_gzip", "table", GzipBytes(table)) && ok;
  ok = Write(out + "/fuzz_gzip", "payload", GzipBytes(payload)) && ok;

  const std::string stub = FuzzFolder() + "/stub";
  const std::string stamped = FuzzFolder() + "/stamped";
  const Bytes stubBytes = {0x7f, 'E', 'L', 'F', 's', 't', 'u', 'b'};
  WriteFuzzFile(stub, stubBytes.data(), stubBytes.size());
  std::vector<platform::TrailerResource> resources(3);
  resources[0] = {"SETTINGS", 132, "", EncodeSettingsRecord(settings)};
  resources[1] = {"FILESTRUCTURE", 131, "", GzipBytes(table)};
  resources[2] = {"COMPRESSEDBINARY", 130, "", GzipBytes(payload)};
  platform::OsError error;
  if (!platform::WriteResourceTrailer(stub, stamped, resources, &error)) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.Describe().c_str());
    return 1;
  }
  std::FILE* file = std::fopen(stamped.c_str(), "rb");
  Bytes trailer;
  int c;
  while (file != nullptr && (c = std::fgetc(file)) != EOF)
    trailer.push_back(static_cast<unsigned char>(c));
  if (file != nullptr)
    std::fclose(file);
  ok = Write(out + "/fuzz_resource_trailer", "stamped", trailer) && ok;
  platform::RemoveFile(stub);
  platform::RemoveFile(stamped);
  platform::RemoveFolder(FuzzFolder());
  return ok ? 0 : 1;
}
