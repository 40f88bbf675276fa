// fuzz_seeds FOLDER [EXECUTABLE...]: writes a starting corpus for every
// fuzzing target into FOLDER/<target>/, made of well-formed pieces of a
// small package and of a small Windows executable with resources and a
// signature, so that the fuzzers begin from inputs that reach deep into the
// readers. Each EXECUTABLE given (a real one, signed or not) is added to the
// executables, and its certificate table to the tables.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "package/gzip_writer.h"
#include "package/payload_format.h"
#include "package/settings_record.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/resource_trailer.h"
#include "tests/fuzz/fuzz_files.h"
#include "tools/pack/pe_resources.h"

namespace {

using Bytes = std::vector<unsigned char>;

bool Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
  platform::CreateFolder(folder);
  if (WriteFuzzFile(folder + "/" + name, bytes.data(), bytes.size()))
    return true;
  std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
  return false;
}

bool ReadWhole(const std::string& path, Bytes* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return false;
  bytes->clear();
  int c;
  while ((c = std::fgetc(file)) != EOF)
    bytes->push_back(static_cast<unsigned char>(c));
  std::fclose(file);
  return true;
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

// A DER element: the tag, the length in its short or long form, the contents.
Bytes Der(unsigned char tag, const Bytes& contents) {
  Bytes element = {tag};
  const size_t length = contents.size();
  if (length < 0x80) {
    element.push_back(static_cast<unsigned char>(length));
  } else if (length < 0x100) {
    element.insert(element.end(), {0x81, static_cast<unsigned char>(length)});
  } else {
    element.insert(element.end(), {0x82, static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length)});
  }
  element.insert(element.end(), contents.begin(), contents.end());
  return element;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes joined;
  for (const Bytes& part : parts)
    joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// A certificate table of one Authenticode entry: a PKCS#7 ContentInfo with
// SignedData shaped as a signer writes it (version, digest algorithms, the
// signed content, two certificates, the signer infos). The certificates are
// DER sequences of the right shape, not real ones; the reader takes them
// apart and nothing more. One is long enough for a two-byte length.
Bytes CertificateTable() {
  const Bytes signedDataType = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  const Bytes sha256 = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  const Bytes indirectData = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04,
                              0x01, 0x82, 0x37, 0x02, 0x01, 0x04};
  const Bytes version = {0x02, 0x01, 0x01};
  const Bytes null = {0x05, 0x00};
  const Bytes serial = {0x02, 0x01, 0x2A};
  const Bytes root = Der(0x30, Join({Der(0x30, Join({serial, Der(0x0C, Bytes(20, 'r'))})),
                                     Der(0x30, Join({sha256, null})), Der(0x03, Bytes(9, 0))}));
  const Bytes signer = Der(0x30, Join({Der(0x30, Join({serial, Der(0x0C, Bytes(300, 's'))})),
                                       Der(0x30, Join({sha256, null})), Der(0x03, Bytes(9, 0))}));
  const Bytes signedData =
      Der(0x30, Join({version, Der(0x31, Der(0x30, Join({sha256, null}))),
                      Der(0x30, Join({indirectData, Der(0xA0, Der(0x30, Bytes(4, 0)))})),
                      Der(0xA0, Join({signer, root})), Der(0x31, Bytes())}));
  const Bytes contentInfo = Der(0x30, Join({signedDataType, Der(0xA0, signedData)}));
  // WIN_CERTIFICATE: length with the header, revision 2.0, type PKCS#7;
  // the entry is padded to 8 bytes.
  Bytes table(8);
  platform::StoreU32(table.data(), static_cast<uint32_t>(8 + contentInfo.size()));
  platform::StoreU16(table.data() + 4, 0x0200);
  platform::StoreU16(table.data() + 6, 0x0002);
  table.insert(table.end(), contentInfo.begin(), contentInfo.end());
  table.resize((table.size() + 7) / 8 * 8);
  return table;
}

// A PE32+ image with one small code section and nothing else: headers in
// the first 0x200 bytes, the section's 0x200 bytes after them.
Bytes BareExecutable() {
  Bytes image(0x400);
  unsigned char* at = image.data();
  at[0] = 'M';
  at[1] = 'Z';
  platform::StoreU32(at + 0x3C, 0x40);
  unsigned char* pe = at + 0x40;
  pe[0] = 'P';
  pe[1] = 'E';
  platform::StoreU16(pe + 4, 0x8664);  // machine
  platform::StoreU16(pe + 6, 1);       // sections
  platform::StoreU16(pe + 20, 240);    // optional header size
  platform::StoreU16(pe + 22, 0x22);   // executable, large addresses
  unsigned char* optional = pe + 24;
  platform::StoreU16(optional, 0x20B);
  platform::StoreU32(optional + 16, 0x1000);  // entry point
  platform::StoreU32(optional + 32, 0x1000);  // section alignment
  platform::StoreU32(optional + 36, 0x200);   // file alignment
  platform::StoreU32(optional + 56, 0x2000);  // image size
  platform::StoreU32(optional + 60, 0x200);   // header size
  platform::StoreU16(optional + 68, 2);       // GUI subsystem
  platform::StoreU32(optional + 108, 16);     // data directories
  unsigned char* section = optional + 240;
  const char name[8] = {'.', 't', 'e', 'x', 't', 0, 0, 0};
  std::copy(name, name + 8, section);
  platform::StoreU32(section + 8, 0x10);         // virtual size
  platform::StoreU32(section + 12, 0x1000);      // address
  platform::StoreU32(section + 16, 0x200);       // raw size
  platform::StoreU32(section + 20, 0x200);       // raw offset
  platform::StoreU32(section + 36, 0x60000020);  // code, executable, readable
  at[0x200] = 0xC3;                              // ret
  return image;
}

// The bare image with resources of the kinds an updater carries (named and
// numbered types and names, two languages of one name), written by the
// packer's own stamping code.
bool ExecutableWithResources(const std::string& folder, Bytes* image) {
  const std::string bare = folder + "/bare.exe";
  const std::string stamped = folder + "/resources.exe";
  const Bytes bareBytes = BareExecutable();
  if (!WriteFuzzFile(bare, bareBytes.data(), bareBytes.size()))
    return false;
  auto resource = [](pack::ResourceKey type, pack::ResourceKey name, uint32_t language,
                     const std::string& text) {
    pack::PeResource made;
    made.type = type;
    made.name = name;
    made.language = language;
    made.bytes.assign(text.begin(), text.end());
    return made;
  };
  using pack::ResourceKey;
  const std::vector<pack::PeResource> resources = {
      resource(ResourceKey::Name("SETTINGS"), ResourceKey::Number(132), 1033, "settings"),
      resource(ResourceKey::Name("FILESTRUCTURE"), ResourceKey::Number(131), 1033, "table"),
      resource(ResourceKey::Number(16), ResourceKey::Number(1), 1033, "version"),
      resource(ResourceKey::Number(16), ResourceKey::Number(1), 1031, "Version"),
      resource(ResourceKey::Number(10), ResourceKey::Name("NOTES"), 0, "notes")};
  std::vector<std::string> notes;
  std::string error;
  bool written = pack::WritePeWithResources(bare, stamped, resources, &notes, &error) &&
                 ReadWhole(stamped, image);
  if (!written)
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
  platform::RemoveFile(bare);
  platform::RemoveFile(stamped);
  return written;
}

// `image` with `table` appended as its certificate table.
Bytes Signed(Bytes image, const Bytes& table) {
  image.resize((image.size() + 7) / 8 * 8);
  const uint32_t tableAt = static_cast<uint32_t>(image.size());
  image.insert(image.end(), table.begin(), table.end());
  const uint32_t optional = platform::LoadU32(image.data() + 0x3C) + 24;
  platform::StoreU32(image.data() + optional + 112 + 4 * 8, tableAt);
  platform::StoreU32(image.data() + optional + 112 + 4 * 8 + 4,
                     static_cast<uint32_t>(table.size()));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER [EXECUTABLE...]\n");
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
  Bytes trailer;
  ok = ReadWhole(stamped, &trailer) && Write(out + "/fuzz_resource_trailer", "stamped", trailer) &&
       ok;
  platform::RemoveFile(stub);
  platform::RemoveFile(stamped);

  const Bytes certificateTable = CertificateTable();
  ok = Write(out + "/fuzz_signature_certificates", "two", certificateTable) && ok;
  Bytes withResources;
  if (ExecutableWithResources(FuzzFolder(), &withResources)) {
    ok = Write(out + "/fuzz_pe_resources", "resources", withResources) && ok;
    ok = Write(out + "/fuzz_pe_resources", "signed", Signed(withResources, certificateTable)) && ok;
  } else {
    ok = false;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string name = "given-" + std::to_string(i - 1);
    Bytes executable;
    std::vector<unsigned char> table;
    std::string error;
    if (!ReadWhole(path, &executable) || !pack::ReadPeCertificateTable(path, &table, &error)) {
      std::fprintf(stderr, "fuzz_seeds: cannot read %s %s\n", path.c_str(), error.c_str());
      ok = false;
      continue;
    }
    ok = Write(out + "/fuzz_pe_resources", name, executable) && ok;
    if (!table.empty())
      ok = Write(out + "/fuzz_signature_certificates", name, table) && ok;
  }
  platform::RemoveFolder(FuzzFolder());
  return ok ? 0 : 1;
}
