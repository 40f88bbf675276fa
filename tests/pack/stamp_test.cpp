/*
 * Stamps a small package into copies of an updater stub with pack::StampUpdater and checks the
 * result by reading it back. WritePackageFiles supplies both the three input files and the bytes
 * expected later; ResourcesOf and ReadHeaders take the output apart, and ExpectStampedResources
 * compares its resources with the stub's. A Windows stub gains a PE resource section, a Linux stub
 * an appended trailer that the platform lookups read. Tests that need the Windows stub, outside
 * tools or a certain system skip themselves where these are absent. The remaining tests cover
 * refused stubs and the test package builder itself.
 */
#include "tools/pack/stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "package/package_resources.h"
#include "platform/byte_order.h"
#include "platform/path.h"
#include "platform/resource_trailer.h"
#include "platform/resources.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "tools/pack/pe_resources.h"

namespace {

namespace fs = std::filesystem;
using pack::PeResource;
using pack::ResourceKey;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteFile;

using Bytes = std::vector<unsigned char>;

// Copies by range, so zero bytes inside a resource are kept: 'a', 0, 'b' gives a string of length
// 3, which find and == then compare in full.
std::string AsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A Windows test stub built beside the test executable.
std::string BesideTests(const std::string& name) {
  std::string self = platform::ExecutablePath();
  // Keeps the path up to and including its last separator: "/out/tests" gives "/out/" plus the
  // name. Without a separator find_last_of returns npos, npos + 1 wraps to 0, and the bare name is
  // left.
  return self.substr(0, self.find_last_of(platform::kPathSeparator) + 1) + name;
}

// With debug information and symbols.
std::string StubPath() {
  return BesideTests("pack_test_stub.exe");
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would run on without a stub. Use it as the first statement
// of a test.
#define REQUIRE_STUB()         \
  if (!fs::exists(StubPath())) \
  GTEST_SKIP() << "the Windows test stub was not built here (no MinGW compiler): " << StubPath()

// Three package resource files made by the test package builder.
struct PackageFiles {
  PackageOutputPaths paths;
  testing_support::PackageResources resources;
};

// The prefix goes into the file names, the title and the content of "g", so two packages in one
// folder neither overwrite each other nor have equal bytes. The result keeps the compressed parts
// as well as the paths, so a test can compare a stamped file with exactly what was written here.
PackageFiles WritePackageFiles(const TempDir& dir, const std::string& prefix,
                               const std::string& content) {
  testing_support::PackageDescription description;
  description.settings.title = prefix + " title";
  description.files = {{"A/f", content}, {"g", prefix}};
  PackageFiles files;
  files.resources = testing_support::CompressParts(testing_support::BuildPackageParts(description));
  files.paths = PackageOutputPaths{dir / (prefix + ".settings"), dir / (prefix + ".table"),
                                   dir / (prefix + ".payload")};
  WriteBytes(files.paths.settingsPath, *files.resources.settings);
  WriteBytes(files.paths.tablePath, *files.resources.table);
  WriteBytes(files.paths.payloadPath, *files.resources.payload);
  return files;
}

// A PeResource tells where its bytes lie, not what they are, so the source file must still be
// there and unchanged when this runs. The vector starts as zeros, so a read that stops early
// leaves zeros at the end.
Bytes BytesOf(const PeResource& resource) {
  std::ifstream in(resource.sourcePath, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(resource.sourceOffset));
  Bytes bytes(resource.size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Resources by "type/name/language".
std::map<std::string, Bytes> ResourcesOf(const std::string& path) {
  std::vector<PeResource> list;
  std::string error;
  // EXPECT is used because ASSERT needs a function returning void. If reading fails, the error is
  // reported here and the caller goes on with whatever was listed.
  EXPECT_TRUE(pack::ReadPeResources(path, &list, &error)) << error;
  std::map<std::string, Bytes> resources;
  for (const PeResource& resource : list) {
    // The language is part of the key, so the same type and name in German (1031) and English
    // (1033) stay two entries. Two resources with all three parts equal would share one entry, the
    // later replacing the earlier.
    resources[resource.type.Describe() + "/" + resource.name.Describe() + "/" +
              std::to_string(resource.language)] = BytesOf(resource);
  }
  return resources;
}

using testing_support::CommandResult;
using testing_support::RunCommand;

// The shell's "command -v" exits with 0 when the tool can be found on the path; its output is
// thrown away since the status is enough.
[[maybe_unused]] bool HaveTool(const std::string& tool) {
#ifdef _WIN32
  (void)tool;
  return false;
#else
  return RunCommand("command -v " + tool + " >/dev/null 2>&1").status == 0;
#endif
}

// The resources a stamped stub must hold: the stub's own, unchanged, and
// the package's three in place of the old German settings record.
void ExpectStampedResources(const std::string& stamped, const std::string& stub,
                            const testing_support::PackageResources& package) {
  std::map<std::string, Bytes> before = ResourcesOf(stub);
  std::map<std::string, Bytes> after = ResourcesOf(stamped);
  // Without this record in the stub, the comparison below could not show that stamping removes a
  // settings record of another language. A failed ASSERT leaves this helper but not the test that
  // called it.
  ASSERT_EQ(before.count("SETTINGS/132/1031"), 1u) << "the stub lost its old settings record";
  std::map<std::string, Bytes> expected = before;
  expected.erase("SETTINGS/132/1031");
  expected["SETTINGS/132/1033"] = *package.settings;
  expected["FILESTRUCTURE/131/1033"] = *package.table;
  expected["COMPRESSEDBINARY/130/1033"] = *package.payload;
  // These are the stub's own icon, dialog, version, manifest and custom resources. Checking them
  // by name keeps the test from passing with a stub that was built without them.
  for (const char* own :
       {"3/1/1033", "14/1/1033", "5/102/1033", "16/1/1033", "24/1/1033", "NOTES/5/1033"}) {
    EXPECT_EQ(before.count(own), 1u) << own;
  }
  // Comparing the whole maps also catches a resource too many, such as a German settings record
  // left beside the new one.
  EXPECT_EQ(after, expected);
}

// The PE header fields that objdump prints, read back by hand.
struct Headers {
  uint16_t sections = 0;
  uint32_t sizeOfImage = 0;
  uint32_t checksum = 0;
  uint32_t checksumOffset = 0;
  uint32_t resourceAddress = 0;
  uint32_t securityAddress = 0;
  uint32_t securitySize = 0;
  // Where the data of the section that holds the resources lies in the file.
  uint32_t resourceRawPointer = 0;
};

// Follows the PE layout by offset and needs a file with complete headers. The field at 0x3C leads
// to the signature; the optional header starts 24 bytes later, after the 4-byte signature and the
// 20-byte file header. It is separate from the reader in pack, so a wrong offset there is not
// repeated here.
Headers ReadHeaders(const std::string& path) {
  std::string file = ReadFile(path);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(file.data());
  Headers headers;
  uint32_t pe = platform::LoadU32(bytes + 0x3C);
  headers.sections = platform::LoadU16(bytes + pe + 6);
  uint32_t optional = pe + 24;
  headers.sizeOfImage = platform::LoadU32(bytes + optional + 56);
  headers.checksumOffset = optional + 64;
  headers.checksum = platform::LoadU32(bytes + optional + 64);
  // The directories start at 112 in a 64-bit image (magic 0x20B) and at 96 in a 32-bit one.
  // Entries take 8 bytes, address then size; entry 2 is for resources and entry 4 for the
  // certificate table.
  uint32_t directories = optional + (platform::LoadU16(bytes + optional) == 0x20B ? 112 : 96);
  headers.resourceAddress = platform::LoadU32(bytes + directories + 2 * 8);
  headers.securityAddress = platform::LoadU32(bytes + directories + 4 * 8);
  headers.securitySize = platform::LoadU32(bytes + directories + 4 * 8 + 4);
  // The optional header's size is read from the file since it varies. With pe at 0x80 and a size
  // of 0xF0, the optional header is at 0x98 and the section table at 0x188; the next 40-byte entry
  // is at 0x1B0.
  const uint32_t table = optional + platform::LoadU16(bytes + pe + 20);
  for (uint16_t i = 0; i < headers.sections; ++i) {
    const unsigned char* section = bytes + table + i * 40;
    const uint32_t address = platform::LoadU32(section + 12);
    // The directory gives an address in memory, so the section is found by its address range and
    // then asked for its file offset. If no section contains the address, resourceRawPointer stays
    // 0.
    if (headers.resourceAddress >= address &&
        headers.resourceAddress < address + platform::LoadU32(section + 8)) {
      headers.resourceRawPointer = platform::LoadU32(section + 20);
    }
  }
  return headers;
}

TEST(StampWindows, KeepsTheStubsResourcesAndReplacesThePackage) {
  REQUIRE_STUB();
  TempDir dir;
  // Pseudo-random bytes hardly compress, so the first payload stays far larger than the second one
  // made from 100 equal letters. The generator starts from a fixed value, so the bytes are the
  // same on each run.
  std::string noise;
  for (uint32_t i = 0, x = 1; i < 20000; ++i)
    noise.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
  PackageFiles package = WritePackageFiles(dir, "first", noise);
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(pack::StampUpdater(StubPath(), dir / "updater.exe",
                                 pack::PackageStampResources(package.paths), &error, &notes))
      << error;
  EXPECT_TRUE(notes.empty());
  ExpectStampedResources(dir / "updater.exe", StubPath(), package.resources);
  Headers stub = ReadHeaders(StubPath());
  Headers once = ReadHeaders(dir / "updater.exe");
  // The package goes into a section added behind the stub's own; the old resource section keeps
  // its place in the table.
  EXPECT_EQ(once.sections, stub.sections + 1);
  // The package starts a page of the file, so that the system maps it
  // rather than reading it all when the updater starts.
  EXPECT_NE(once.resourceRawPointer, 0u);
  EXPECT_EQ(once.resourceRawPointer % 4096, 0u);

  // Stamping the stamped updater again replaces its package: the section
  // that held the first one is reused, and its bytes are gone.
  PackageFiles second = WritePackageFiles(dir, "second", std::string(100, 'q'));
  // Input and output are the same path here, so the updater must be read in full before it is
  // replaced.
  ASSERT_TRUE(pack::StampUpdater(dir / "updater.exe", dir / "updater.exe",
                                 pack::PackageStampResources(second.paths), &error))
      << error;
  ExpectStampedResources(dir / "updater.exe", StubPath(), second.resources);
  EXPECT_EQ(ReadHeaders(dir / "updater.exe").sections, once.sections);
  EXPECT_EQ(ReadFile(dir / "updater.exe").find(AsText(*package.resources.payload)),
            std::string::npos);
  // The result is exactly what stamping the fresh stub gives.
  ASSERT_TRUE(pack::StampUpdater(StubPath(), dir / "fresh.exe",
                                 pack::PackageStampResources(second.paths), &error))
      << error;
  // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both executables.
  EXPECT_TRUE(ReadFile(dir / "updater.exe") == ReadFile(dir / "fresh.exe"));

  // The MinGW linker wrote the stub's checksum: the same routine must come
  // to the same value, and then to the right one for the stamped file.
  bool ok = false;
  ASSERT_NE(stub.checksum, 0u);
  EXPECT_EQ(stub.checksum, pack::ComputePeChecksum(StubPath(), stub.checksumOffset, &ok));
  Headers twice = ReadHeaders(dir / "updater.exe");
  EXPECT_EQ(twice.checksum,
            pack::ComputePeChecksum(dir / "updater.exe", twice.checksumOffset, &ok));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(fs::exists(dir / "updater.exe.part"));
}

TEST(StampWindows, RemovesASignatureAndSaysSo) {
  REQUIRE_STUB();
  TempDir dir;
  // A stub with a (fake) certificate table at its end, as signing leaves it.
  std::string stub = ReadFile(StubPath());
  // Certificate tables start on an 8-byte boundary, so the stub is padded first. The table itself
  // is 18 + 494 = 512 bytes, again a multiple of 8.
  while (stub.size() % 8 != 0)
    stub.push_back('\0');
  const std::string certificate = "CERTIFICATE-TABLE-" + std::string(494, 'c');
  uint32_t at = static_cast<uint32_t>(stub.size());
  stub += certificate;
  Headers headers = ReadHeaders(StubPath());
  // Taken after the last append, because growing the string may move its bytes and leave an
  // earlier pointer dangling.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&stub[0]);
  uint32_t pe = platform::LoadU32(bytes + 0x3C);
  uint32_t directories = pe + 24 + (platform::LoadU16(bytes + pe + 24) == 0x20B ? 112 : 96);
  // Unlike the other directories, this one holds a file offset and not a memory address, so the
  // old file size can be stored as it is.
  platform::StoreU32(bytes + directories + 4 * 8, at);
  platform::StoreU32(bytes + directories + 4 * 8 + 4, static_cast<uint32_t>(certificate.size()));
  WriteFile(dir / "signed.exe", stub);
  ASSERT_EQ(ReadHeaders(dir / "signed.exe").securitySize, certificate.size());
  (void)headers;

  PackageFiles package = WritePackageFiles(dir, "p", "content");
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(pack::StampUpdater(dir / "signed.exe", dir / "updater.exe",
                                 pack::PackageStampResources(package.paths), &error, &notes))
      << error;
  // One note is expected for the signature, whereas the unsigned stub in the test above gave none.
  // A caller can thus tell the user that the output has to be signed again.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("Authenticode signature"), std::string::npos) << notes[0];
  Headers stamped = ReadHeaders(dir / "updater.exe");
  EXPECT_EQ(stamped.securityAddress, 0u);
  EXPECT_EQ(stamped.securitySize, 0u);
  EXPECT_EQ(ReadFile(dir / "updater.exe").find("CERTIFICATE-TABLE-"), std::string::npos);
  ExpectStampedResources(dir / "updater.exe", StubPath(), package.resources);
}

[[maybe_unused]] std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The section names objdump shows; long names (".debug_info") come from the
// string table behind the symbol table, so they show whether it was found.
[[maybe_unused]] std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<std::string> names;
  for (const std::string& line :
       Lines(RunCommand("x86_64-w64-mingw32-objdump -h '" + path + "'").output)) {
    // Only section rows start with a number, as in "0 .text 00001a00". For headings, flag rows
    // such as "CONTENTS, ALLOC" and blank lines, reading the index fails and the line is passed
    // over.
    std::istringstream fields(line);
    int index = -1;
    std::string name;
    if (fields >> index >> name)
      names.push_back(name);
  }
  return names;
}

#ifndef _WIN32
void ExpectReadersAgree(const std::string& stub);
#endif

// Stamping must leave a file that other PE readers take in whole, from a
// stub with debug information and from one with only a symbol table (a
// stub's symbol table lies behind its sections, where a package section
// placed after it was out of reach of readers that bound offsets by the
// image size). The release build of the updater, which has neither, is
// checked the same way in the Windows build.
TEST(StampWindows, IndependentReadersAgree) {
  REQUIRE_STUB();
#ifdef _WIN32
  GTEST_SKIP() << "wrestool and objdump are Linux tools; the Windows build checks the stamped "
                  "updater by running it";
#else
  if (!HaveTool("wrestool") || !HaveTool("x86_64-w64-mingw32-objdump")) {
    GTEST_SKIP() << "icoutils' wrestool or MinGW's objdump is not installed";
  }
  for (const std::string& stub : {StubPath(), BesideTests("pack_test_stub_symbols.exe")}) {
    SCOPED_TRACE(stub);
    ExpectReadersAgree(stub);
  }
#endif
}

#ifndef _WIN32
void ExpectReadersAgree(const std::string& stub) {
  TempDir dir;
  PackageFiles package = WritePackageFiles(dir, "p", std::string(5000, 'z'));
  std::string error;
  std::string updater = dir / "updater.exe";
  ASSERT_TRUE(pack::StampUpdater(stub, updater, pack::PackageStampResources(package.paths), &error))
      << error;

  CommandResult listing = RunCommand("wrestool -l '" + updater + "'");
  ASSERT_EQ(listing.status, 0);
  // wrestool puts named types in quotes and leaves numbered ones bare, so the patterns follow that
  // form. They are pieces of a row, and the rest of the row may differ.
  for (const char* line :
       {"--type='SETTINGS' --name=132 --language=1033",
        "--type='FILESTRUCTURE' --name=131 --language=1033",
        "--type='COMPRESSEDBINARY' --name=130 --language=1033",
        "--type=14 --name=1 --language=1033", "--type=16 --name=1", "--type=24 --name=1",
        "--type=5 --name=102", "--type='NOTES' --name=5"}) {
    EXPECT_NE(listing.output.find(line), std::string::npos) << line << "\n" << listing.output;
  }
  EXPECT_EQ(listing.output.find("--language=1031"), std::string::npos) << listing.output;

  // With --raw wrestool writes the bytes as stored, without turning them into a file format of its
  // own, so they can be compared directly. The manifest (type 24) shows that one of the stub's own
  // resources also survived the move.
  const std::pair<std::string, Bytes> extracts[] = {
      {"--type=SETTINGS --name=132", *package.resources.settings},
      {"--type=FILESTRUCTURE --name=131", *package.resources.table},
      {"--type=COMPRESSEDBINARY --name=130", *package.resources.payload},
      {"--type=24 --name=1", ResourcesOf(stub)["24/1/1033"]},
  };
  for (const auto& [selection, expected] : extracts) {
    CommandResult extracted = RunCommand("wrestool -x --raw " + selection + " '" + updater + "'");
    EXPECT_EQ(extracted.status, 0) << selection;
    EXPECT_EQ(extracted.output, AsText(expected)) << selection;
  }

  // The error stream is joined to the output so that the search for "warning" below also sees what
  // objdump complains about there.
  CommandResult dump = RunCommand("x86_64-w64-mingw32-objdump -p '" + updater + "' 2>&1");
  ASSERT_EQ(dump.status, 0) << dump.output;
  Headers headers = ReadHeaders(updater);
  char line[64];
  // The numbers are written the way objdump prints them, with leading zeros: 8 digits for the
  // 32-bit header fields and 16 for a directory address of a 64-bit image. The tabs must match as
  // well.
  std::snprintf(line, sizeof line, "CheckSum\t\t%08x", headers.checksum);
  EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
  std::snprintf(line, sizeof line, "SizeOfImage\t\t%08x", headers.sizeOfImage);
  EXPECT_NE(dump.output.find(line), std::string::npos) << line;
  std::snprintf(line, sizeof line, "Entry 2 %016x", headers.resourceAddress);
  EXPECT_NE(dump.output.find(line), std::string::npos) << line;
  EXPECT_NE(dump.output.find("Resource Directory [.rsrc]"), std::string::npos) << dump.output;
  EXPECT_EQ(dump.output.find("warning"), std::string::npos) << dump.output;
  bool ok = false;
  EXPECT_EQ(headers.checksum, pack::ComputePeChecksum(updater, headers.checksumOffset, &ok));
  EXPECT_NE(headers.checksum, 0u);

  // The symbol table came along: the same symbols, and the same section
  // names but for the new section and the old one it retired.
  CommandResult symbols = RunCommand("x86_64-w64-mingw32-objdump -t '" + stub + "'");
  ASSERT_NE(symbols.output.find("SYMBOL TABLE:\n[  0]"), std::string::npos)
      << "stub without symbols";
  std::vector<std::string> before = Lines(symbols.output);
  std::vector<std::string> after =
      Lines(RunCommand("x86_64-w64-mingw32-objdump -t '" + updater + "'").output);
  ASSERT_GT(after.size(), 2u);
  // The first two lines are a blank one and the one that names the file, which differs between
  // stub and updater. From there on the symbol listings must be equal.
  EXPECT_EQ(std::vector<std::string>(before.begin() + 2, before.end()),
            std::vector<std::string>(after.begin() + 2, after.end()));
  std::vector<std::string> sections = SectionNames(stub);
  // Stamping renames the stub's resource section and adds the new one last: .text, .rsrc, .reloc
  // becomes .text, .oldrsrc, .reloc, .rsrc. The name .oldrsrc just fills the 8 bytes of a section
  // header's name field.
  std::replace(sections.begin(), sections.end(), std::string(".rsrc"), std::string(".oldrsrc"));
  sections.push_back(".rsrc");
  EXPECT_EQ(SectionNames(updater), sections);
}
#endif

// This is 32-bit FNV-1a: xor the byte in, then multiply, with unsigned overflow wrapping as the
// hash requires. The stub must compute the same function, or StubLine will not match its output.
// No bytes at all give 811c9dc5.
[[maybe_unused]] uint32_t Fnv(const Bytes& bytes) {
  uint32_t hash = 2166136261u;
  for (unsigned char byte : bytes)
    hash = (hash ^ byte) * 16777619u;
  return hash;
}

// The line the stub prints for a resource it finds.
[[maybe_unused]] std::string StubLine(const std::string& label, const Bytes& bytes) {
  char line[128];
  // Label, size in decimal and hash in 8 hex digits: an empty resource labelled "notes" would give
  // "notes 0 811c9dc5". A change of this format has to be made in the stub too.
  std::snprintf(line, sizeof line, "%s %zu %08x", label.c_str(), bytes.size(), Fnv(bytes));
  return line;
}

TEST(StampWindows, StampedUpdaterFindsItsResourcesWhenRun) {
  REQUIRE_STUB();
#ifndef _WIN32
  GTEST_SKIP() << "running a Windows program needs Windows; the cross build runs this under Wine";
#else
  TempDir dir;
  PackageFiles package = WritePackageFiles(dir, "p", std::string(70000, 'r'));
  std::string error;
  std::string updater = dir / "updater.exe";
  ASSERT_TRUE(
      pack::StampUpdater(StubPath(), updater, pack::PackageStampResources(package.paths), &error))
      << error;
  CommandResult run = RunCommand("\"" + updater + "\"");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string output;
  // A Windows program writes line ends as "\r\n" in text mode; dropping '\r' lets the search below
  // use "\n" alone.
  for (char c : run.output) {
    if (c != '\r')
      output.push_back(c);
  }
  std::map<std::string, Bytes> own = ResourcesOf(StubPath());
  // The first three lines check the package, the others the stub's own resources, whose expected
  // bytes come from the unstamped stub. The "\n" added in the search makes the hash match up to
  // the end of its line.
  for (const std::string& line :
       {StubLine("settings", *package.resources.settings),
        StubLine("filestructure", *package.resources.table),
        StubLine("compressedbinary", *package.resources.payload),
        StubLine("dialog", own["5/102/1033"]), StubLine("icon", own["14/1/1033"]),
        StubLine("version", own["16/1/1033"]), StubLine("manifest", own["24/1/1033"]),
        StubLine("notes", own["NOTES/5/1033"])}) {
    EXPECT_NE(output.find(line + "\n"), std::string::npos) << line << "\n" << output;
  }
#endif
}

TEST(StampLinux, AppendsATrailerAndReplacesItOnRestamping) {
#ifdef _WIN32
  GTEST_SKIP() << "a Linux stub is an ELF executable; this test uses its own executable as one";
#else
  TempDir dir;
  PackageFiles first = WritePackageFiles(dir, "first", "one");
  PackageFiles second = WritePackageFiles(dir, "second", "two two");
  std::string updater = dir / "quillmar-updater";
  std::string error;
  ASSERT_EQ(pack::DetectStubKind(platform::ExecutablePath()), pack::StubKind::kLinux);
  ASSERT_TRUE(pack::StampUpdater(platform::ExecutablePath(), updater,
                                 pack::PackageStampResources(first.paths), &error))
      << error;
  ASSERT_TRUE(
      pack::StampUpdater(updater, updater, pack::PackageStampResources(second.paths), &error))
      << error;
  platform::TrailerDirectory trailer;
  ASSERT_TRUE(platform::ReadResourceTrailer(updater, &trailer));
  // The updater was stamped twice, yet the recorded stub size is that of the original executable
  // and there are three entries, not six. So the second stamping cut the first trailer off instead
  // of adding to it.
  EXPECT_EQ(trailer.stubSize, fs::file_size(platform::ExecutablePath()));
  EXPECT_EQ(trailer.entries.size(), 3u);
  // The output is a newly written file, so the permission to run it has to be carried over;
  // without it the updater could not be started.
  EXPECT_NE(fs::status(updater).permissions() & fs::perms::owner_exec, fs::perms::none);

  // From here on the lookups read the stamped file instead of the test executable. The setting
  // holds for the whole process, which is why it is set again at the end of the test.
  ASSERT_TRUE(platform::SetResourceModule(updater));
  const std::pair<std::string, Bytes> lookups[] = {{"SETTINGS", *second.resources.settings},
                                                   {"filestructure", *second.resources.table},
                                                   {"compressedbinary", *second.resources.payload}};
  // Goes with lookups by index, so both must stay in the same order: settings 132, table 131,
  // payload 130.
  const int ids[] = {132, 131, 130};
  for (size_t i = 0; i < 3; ++i) {
    platform::ResourceRef ref;
    ASSERT_TRUE(platform::LookupResource(ids[i], lookups[i].first, &ref)) << lookups[i].first;
    Bytes read;
    // The callback appends, so the result is right whether the data comes in one piece or in
    // several; returning true lets the reading go on.
    platform::ReadResource(ref, [&](const unsigned char* data, size_t size) {
      read.insert(read.end(), data, data + size);
      return true;
    });
    EXPECT_EQ(read, lookups[i].second) << lookups[i].first;
  }
  platform::SetResourceModule("");
#endif
}

// What other suites rely on: a built package is found by the platform's
// lookups, under the names the updater asks for.
TEST(PackageBuilder, LookupsFindTheBuiltPackage) {
  TempDir dir;
  testing_support::PackageDescription description;
  description.files = {{"A/f", "content"}};
  testing_support::PackageResources resources =
      testing_support::CompressParts(testing_support::BuildPackageParts(description));
  // Leaving out the payload gives a package with two of its three parts, which lets the test check
  // that a missing part is reported as not found while the others are still there.
  resources.payload.reset();
  {
    // The lookups see this package for as long as the object lives. The inner braces end its life
    // before the last check, which expects the same lookup to fail.
    testing_support::ScopedPackage package(dir / "package.exe", resources);
    platform::ResourceRef ref;
    ASSERT_TRUE(platform::LookupResource(132, "SETTINGS", &ref));
    Bytes settings;
    ASSERT_TRUE(platform::ReadResource(ref, [&](const unsigned char* data, size_t size) {
      settings.insert(settings.end(), data, data + size);
      return true;
    }));
    EXPECT_EQ(settings, *resources.settings);
    ASSERT_TRUE(platform::LookupResource(131, "filestructure", &ref));
    EXPECT_EQ(ref.size, resources.table->size());
    EXPECT_FALSE(platform::LookupResource(130, "compressedbinary", &ref)) << "left out";
  }
  platform::ResourceRef ref;
  EXPECT_FALSE(platform::LookupResource(131, "filestructure", &ref))
      << "the lookups still read the package after the scope ended";
}

// A damaged stub is refused with a message; nothing is read outside the
// file and no output is left.
TEST(StampWindows, RefusesADamagedStub) {
  REQUIRE_STUB();
  TempDir dir;
  PackageFiles package = WritePackageFiles(dir, "p", "x");
  const std::string stub = ReadFile(StubPath());
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(stub.data());
  uint32_t pe = platform::LoadU32(bytes + 0x3C);
  std::vector<PeResource> own;
  std::string error;
  ASSERT_TRUE(pack::ReadPeResources(StubPath(), &own, &error)) << error;
  // The stub is cut at four depths. 0x30 ends before the field at 0x3C that locates the PE header;
  // pe + 10 ends inside the 20-byte file header; the third length ends halfway through the first
  // 40-byte section entry; the last keeps 4 bytes of the last listed resource's data. The wording
  // shows which check stopped it.
  const struct {
    const char* label;
    size_t length;
    const char* wording;
  } cuts[] = {
      {"inside the DOS header", 0x30, "no PE header"},
      {"inside the PE header", pe + 10, "no PE header"},
      {"inside the section table", pe + 24 + platform::LoadU16(bytes + pe + 20) + 20,
       "section table is cut short"},
      {"inside the resource data", static_cast<size_t>(own.back().sourceOffset + 4),
       "lies outside the file"},
  };
  for (const auto& [label, length, wording] : cuts) {
    SCOPED_TRACE(label);
    WriteFile(dir / "cut.exe", stub.substr(0, length));
    EXPECT_FALSE(pack::StampUpdater(dir / "cut.exe", dir / "out.exe",
                                    pack::PackageStampResources(package.paths), &error));
    EXPECT_NE(error.find(dir / "cut.exe"), std::string::npos) << error;
    EXPECT_NE(error.find(wording), std::string::npos) << error;
    // The refusal must come before an output appears under its final name, so that a broken
    // updater cannot be taken for a finished one.
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
  }
}

TEST(StampUpdater, RefusesWhatIsNoUpdater) {
  TempDir dir;
  PackageFiles package = WritePackageFiles(dir, "p", "x");
  // "MZ" is how a DOS or Windows executable begins, so this file passes the first look and fails
  // for want of a PE header. At 19 bytes it ends before offset 0x3C. The plain text has neither
  // beginning and is refused earlier.
  WriteFile(dir / "notes.txt", "MZ but nothing more");
  WriteFile(dir / "plain.txt", "just text");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "notes.txt", "not a Windows executable (no PE header)"},
      {dir / "plain.txt", "neither a Windows nor a Linux"},
      {dir / "missing.exe", "does not exist"},
  };
  for (const auto& [stub, wording] : cases) {
    std::string error;
    EXPECT_FALSE(pack::StampUpdater(stub, dir / "out.exe",
                                    pack::PackageStampResources(package.paths), &error));
    EXPECT_NE(error.find(wording), std::string::npos) << error;
    // The message has to name the stub as well as the reason, since a stamping call takes several
    // input paths.
    EXPECT_NE(error.find(stub), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
  }
}

}  // namespace
