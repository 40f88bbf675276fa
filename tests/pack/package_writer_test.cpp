#include "package/package_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "package/bare_name.h"
#include "package/file_tree.h"
#include "package/payload_format.h"
#include "platform/byte_order.h"
#include "platform/faults.h"
#include "tests/support/os_error_numbers.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The whole decompressed content of a gzip file; fails the test when zlib
// reports damage.
std::string Gunzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr)
    return std::string();
  std::string content;
  char buffer[65536];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0)
    content.append(buffer, got);
  int error = Z_OK;
  const char* message = gzerror(file, &error);
  EXPECT_GE(got, 0) << message;
  EXPECT_EQ(gzclose(file), Z_OK) << path;
  return content;
}

PackageOutputPaths OutputsIn(const TempDir& dir) {
  return PackageOutputPaths{dir / "out/settings.bin", dir / "out/table.gz", dir / "out/payload.gz"};
}

// Rebuilds the folder that a package describes: walks the file tree that
// the updater's reader makes of the table, taking the payload entries in
// walk order, and checks every entry header against its node.
std::map<std::string, std::string> Unpack(const std::string& tablePath,
                                          const std::string& payload) {
  std::map<std::string, std::string> tree;
  FileTree fileTree = ReadFileTree(tablePath);
  size_t at = 0;
  std::function<void(FileNode*, const std::string&)> walk = [&](FileNode* node,
                                                                const std::string& prefix) {
    for (; node != nullptr; node = node->nextSibling) {
      if (node->name == "." || node->name == "..")
        continue;
      std::string path = prefix + node->name;
      if (node->isDirectory != 0) {
        tree[path + "/"] = "";
        walk(node->firstChild, path + "/");
        continue;
      }
      ASSERT_LE(at + kPayloadEntryHeaderSize, payload.size()) << path;
      PayloadEntryHeader header =
          DecodePayloadEntryHeader(reinterpret_cast<const unsigned char*>(payload.data() + at));
      EXPECT_EQ(header.magic, kPayloadEntryMagic) << path;
      EXPECT_EQ(header.nodeId, static_cast<uint64_t>(node->id)) << path;
      EXPECT_EQ(header.size, node->size) << path;
      at += kPayloadEntryHeaderSize;
      ASSERT_LE(at + header.size, payload.size()) << path;
      tree[path] = payload.substr(at, header.size);
      at += header.size;
    }
  };
  walk(fileTree.First(), "");
  EXPECT_EQ(at, payload.size()) << "bytes after the last entry";
  return tree;
}

TEST(WritePackage, RoundTripGivesBackTreeAndContents) {
  TempDir dir;
  std::string binary;
  for (int i = 0; i < 70000; ++i)
    binary.push_back(static_cast<char>((i * 7919) >> 3));
  WriteFile(dir / "in/readme.txt", "hello\n");
  WriteFile(dir / "in/empty.dat", "");
  WriteFile(dir / "in/bin/exact.bin", std::string(2048, 'x'));
  WriteFile(dir / "in/bin/large.bin", binary);
  // Around the piece in which the packer reads a file (256 KiB).
  WriteFile(dir / "in/bin/piece.bin", std::string(262144, 'p'));
  WriteFile(dir / "in/bin/piece1.bin", std::string(262145, 'q'));
  WriteFile(dir / "in/bin/deep/er/leaf", "leaf");
  fs::create_directories(dir / "in/nothing/inside");
  WriteFile(dir / "in/Z", "capital before lower case");
  WriteFile(dir / "in/a", "lower case");

  UpdateSettings settings = testing_support::TestSettings();
  settings.removalList = "plugins:old.dll";
  PackageOutputPaths outputs = OutputsIn(dir);
  fs::create_directories(dir / "out");
  PackageTotals totals;
  platform::OsError error;
  ASSERT_TRUE(WritePackage(dir / "in", settings, outputs, &totals, &error)) << error.Describe();

  EXPECT_EQ(totals.files, 9u);
  EXPECT_EQ(totals.folders, 5u);
  EXPECT_EQ(totals.contentBytes, 6u + 2048 + binary.size() + 262144 + 262145 + 4 + 25 + 10);
  EXPECT_EQ(totals.payloadBytes, totals.contentBytes + 9 * kPayloadEntryHeaderSize);

  std::string record = ReadFile(outputs.settingsPath);
  ASSERT_EQ(record.size(), kSettingsRecordSize);
  UpdateSettings decoded =
      DecodeSettingsRecord(reinterpret_cast<const unsigned char*>(record.data()), record.size());
  EXPECT_EQ(decoded.title, settings.title);
  EXPECT_EQ(decoded.removalList, "plugins:old.dll");
  EXPECT_EQ(decoded.identifier, settings.identifier);

  WriteFile(dir / "table.bin", Gunzip(outputs.tablePath));
  std::string payload = Gunzip(outputs.payloadPath);
  EXPECT_EQ(payload.size(), totals.payloadBytes);
  std::map<std::string, std::string> expected = testing_support::SnapshotTree(dir / "in");
  EXPECT_EQ(Unpack(dir / "table.bin", payload), expected);

  // Names in byte order: "Z" (0x5A) comes before "a" (0x61) at the top level.
  std::string table = ReadFile(dir / "table.bin");
  auto nameAt = [&](size_t index) {
    return std::string(table.c_str() + kFileTableHeaderSize + index * kFileRecordSize);
  };
  EXPECT_EQ(nameAt(2), "Z");
  EXPECT_EQ(nameAt(3), "a");
}

#ifndef _WIN32
TEST(WritePackage, RecordsCarryTheFilesOwnTimes) {
  TempDir dir;
  WriteFile(dir / "in/f", "x");
  // 2020-01-02 03:04:05.5 UTC.
  struct timespec times[2] = {{1577934245, 500000000}, {1577934245, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "in/f").c_str(), times, 0), 0);
  fs::create_directories(dir / "out");
  platform::OsError error;
  ASSERT_TRUE(WritePackage(dir / "in", UpdateSettings(), OutputsIn(dir), nullptr, &error))
      << error.Describe();
  std::string table = Gunzip(OutputsIn(dir).tablePath);
  ASSERT_EQ(table.size(), kFileTableHeaderSize + 3 * kFileRecordSize);
  FileRecord file = DecodeFileRecord(reinterpret_cast<const unsigned char*>(table.data()) +
                                     kFileTableHeaderSize + 2 * kFileRecordSize);
  uint64_t expected = (1577934245ull + 11644473600ull) * 10000000ull + 5000000ull;
  EXPECT_EQ(file.lastWriteTime.low | static_cast<uint64_t>(file.lastWriteTime.high) << 32,
            expected);
  uint64_t creation = file.creationTime.low | static_cast<uint64_t>(file.creationTime.high) << 32;
  EXPECT_NE(creation, 0u);
}
#endif

// The table of a folder holding only A/f ("xy"), written out field by field
// with the given times for the real entries ("." and ".." carry none).
std::string TinyTable(uint64_t lastWrite, uint64_t creation) {
  struct Row {
    const char* name;
    uint32_t isDirectory, size;
    int64_t id, next, child, parent;
  };
  const Row rows[] = {
      {".", 1, 0, 0, 1, -1, -2}, {"..", 1, 0, 1, 2, -1, -2}, {"A", 1, 0, 2, -1, 3, -2},
      {".", 1, 0, 3, 4, -1, 2},  {"..", 1, 0, 4, 5, -1, 2},  {"f", 0, 2, 5, -1, -1, 2},
  };
  std::string expected;
  auto put = [&](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      expected.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(987, 4);
  put(6, 4);
  for (const Row& row : rows) {
    std::string name(row.name);
    expected += name + std::string(256 - name.size(), '\0');
    put(row.isDirectory, 4);
    bool real = name != "." && name != "..";
    put(real ? lastWrite : 0, 8);
    put(real ? creation : 0, 8);
    put(row.size, 4);
    put(static_cast<uint64_t>(row.id), 8);
    put(static_cast<uint64_t>(row.next), 8);
    put(static_cast<uint64_t>(row.child), 8);
    put(static_cast<uint64_t>(row.parent), 8);
  }
  return expected;
}

TEST(WritePackage, TinyTableMatchesHandWrittenBytes) {
  TempDir dir;
  WriteFile(dir / "in/A/f", "xy");
  fs::create_directories(dir / "out");
  platform::OsError error;
  ASSERT_TRUE(WritePackage(dir / "in", UpdateSettings(), OutputsIn(dir), nullptr, &error))
      << error.Describe();
  std::string table = Gunzip(OutputsIn(dir).tablePath);
  ASSERT_EQ(table.size(), kFileTableHeaderSize + 6 * kFileRecordSize);
  // The times come from the file system and have a test of their own; here
  // they are taken over from the records of A and f.
  auto timeAt = [&](size_t index, size_t field) {
    return platform::LoadU64(reinterpret_cast<const unsigned char*>(table.data()) +
                             kFileTableHeaderSize + index * kFileRecordSize + field);
  };
  std::string expected = TinyTable(timeAt(5, 260), timeAt(5, 268));
  for (size_t field : {260, 268}) {
    std::memcpy(&expected[kFileTableHeaderSize + 2 * kFileRecordSize + field],
                table.data() + kFileTableHeaderSize + 2 * kFileRecordSize + field, 8);
  }
  EXPECT_EQ(table, expected);
}

TEST(PackageBuilder, LaysOutTheTableAsThePackerDoes) {
  testing_support::PackageDescription description;
  description.files = {{"A/f", "xy"}};
  std::vector<unsigned char> table = testing_support::BuildPackageParts(description).TableBytes();
  EXPECT_EQ(std::string(table.begin(), table.end()),
            TinyTable(0x01D9A1B25A3C7E00ull, 0x01D9A0C312345600ull));
  EXPECT_EQ(testing_support::BuildPackageParts(description).payload,
            testing_support::PayloadEntry(5, "xy"));
}

TEST(WritePackage, SameFolderGivesSameBytes) {
  TempDir dir;
  WriteFile(dir / "in/b/one", std::string(5000, 'q'));
  WriteFile(dir / "in/a", "two");
  PackageOutputPaths first = OutputsIn(dir);
  PackageOutputPaths second{dir / "again/s", dir / "again/t", dir / "again/p"};
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "again");
  platform::OsError error;
  ASSERT_TRUE(WritePackage(dir / "in", UpdateSettings(), first, nullptr, &error))
      << error.Describe();
  ASSERT_TRUE(WritePackage(dir / "in", UpdateSettings(), second, nullptr, &error))
      << error.Describe();
  EXPECT_EQ(ReadFile(first.settingsPath), ReadFile(second.settingsPath));
  EXPECT_EQ(ReadFile(first.tablePath), ReadFile(second.tablePath));
  EXPECT_EQ(ReadFile(first.payloadPath), ReadFile(second.payloadPath));
  // No time in the gzip header (bytes 4 to 7).
  EXPECT_EQ(ReadFile(first.payloadPath).substr(4, 4), std::string(4, '\0'));
}

TEST(WritePackage, RefusesWhatTheUpdaterCannotCarryAndWritesNothing) {
  struct Case {
    const char* label;
    std::function<bool(const TempDir&)> make;  // false: not possible here
    const char* offender;                      // relative to the package folder
    const char* wording;
  };
  const Case cases[] = {
#ifndef _WIN32
      {"symbolic link",
       [](const TempDir& dir) {
         fs::create_symlink("target", dir / "in/sub/link");
         return true;
       },
       "sub/link", "symbolic link"},
      {"name with a colon",
       [](const TempDir& dir) {
         WriteFile(dir / "in/sub/a:b", "x");
         return true;
       },
       "sub/a:b", "the character ':', which Windows does not allow"},
      {"name with a backslash",
       [](const TempDir& dir) {
         WriteFile(dir / "in/sub/..\\evil.dll", "x");
         return true;
       },
       "sub/..\\evil.dll", "which Windows does not allow"},
      {"named pipe",
       [](const TempDir& dir) { return ::mkfifo((dir / "in/pipe").c_str(), 0600) == 0; }, "pipe",
       "neither a regular file"},
      {"two names that are one on Windows",
       [](const TempDir& dir) {
         WriteFile(dir / "in/sub/Readme.txt", "x");
         WriteFile(dir / "in/sub/readme.TXT", "y");
         return true;
       },
       "sub/readme.TXT", "same name on Windows"},
#endif
      {"a top-level folder named like the staging folder",
       [](const TempDir& dir) {
         WriteFile(dir / "in/TempUpdate/x", "x");
         return true;
       },
       "TempUpdate", "stages its package in a folder of this name"},
      {"the staging folder's name reached through a folder named root",
       [](const TempDir& dir) {
         WriteFile(dir / "in/root/tempupdate", "x");
         return true;
       },
       "root/tempupdate", "stages its package in a folder of this name"},
      {"file of 4 GiB",
       [](const TempDir& dir) {
         WriteFile(dir / "in/sub/huge", "");
         std::error_code failure;
         fs::resize_file(dir / "in/sub/huge", 0x100000000ull, failure);
         return !failure;
       },
       "sub/huge", "below 4 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "in/sub/fine", "fine");
    if (!c.make(dir)) {
      ADD_FAILURE() << "cannot set up: " << c.label;
      continue;
    }
    fs::create_directories(dir / "out");
    platform::OsError error;
    EXPECT_FALSE(WritePackage(dir / "in", UpdateSettings(), OutputsIn(dir), nullptr, &error));
    EXPECT_NE(error.Describe().find(dir / (std::string("in/") + c.offender)), std::string::npos)
        << error.Describe();
    EXPECT_NE(error.Describe().find(c.wording), std::string::npos) << error.Describe();
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "something was written";
  }
}

TEST(WritePackage, RefusesSettingsThatDoNotFitAndWritesNothing) {
  TempDir dir;
  WriteFile(dir / "in/f", "x");
  fs::create_directories(dir / "out");
  UpdateSettings settings;
  settings.title = std::string(256, 't');
  platform::OsError error;
  EXPECT_FALSE(WritePackage(dir / "in", settings, OutputsIn(dir), nullptr, &error));
  EXPECT_NE(error.Describe().find("title"), std::string::npos) << error.Describe();
  EXPECT_NE(error.Describe().find("255"), std::string::npos) << error.Describe();
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A write, open or read that fails part way (a full disk, a locked file)
// leaves neither the outputs nor their partial files behind.
TEST(WritePackage, FailureInTheMiddleLeavesNoOutput) {
  const struct {
    const char* label;
    platform::faults::Op op;
    int n;
    const char* wording;
  } cases[] = {
      {"settings record write", platform::faults::Op::kWrite, 1, "write"},
      {"table write", platform::faults::Op::kWrite, 3, "write"},
      {"payload write", platform::faults::Op::kWrite, 4, "write"},
      {"table create", platform::faults::Op::kOpenFile, 2, "create"},
      {"source file open", platform::faults::Op::kOpenFile, 4, "open"},
      {"source file read", platform::faults::Op::kRead, 1, "read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "in/a", std::string(300000, 'a'));
    WriteFile(dir / "in/b", "b");
    fs::create_directories(dir / "out");
    platform::faults::FailAt(c.op, c.n, testing_support::kNoSpace, true);
    platform::OsError error;
    bool written = WritePackage(dir / "in", UpdateSettings(), OutputsIn(dir), nullptr, &error);
    platform::faults::Reset();
    EXPECT_FALSE(written);
    EXPECT_EQ(error.Describe().rfind(c.wording, 0), 0u) << error.Describe();
    EXPECT_NE(error.Describe().find(dir.path()), std::string::npos) << error.Describe();
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "something was left behind";
  }
}

// A file that changes between the walk, which records its size, and the
// reading of its content would put the payload out of step with the table.
TEST(WritePackage, AFileThatChangesWhileItIsPackedIsRefused) {
  const struct {
    const char* label;
    size_t size;
    size_t after;  // its size once it has changed
    const char* wording;
  } cases[] = {
      {"an empty file that grows", 0, 1, "grew"},
      {"a small file that grows", 100, 101, "grew"},
      {"a large file that grows", 600000, 600001, "grew"},
      {"a small file that shrinks", 100, 99, "became shorter"},
      {"a large file that shrinks", 600000, 300000, "became shorter"},
      {"a file that empties", 100, 0, "became shorter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string file = dir / "in/sub/file";
    WriteFile(file, std::string(c.size, 'c'));
    fs::create_directories(dir / "out");
    platform::faults::PauseAt(platform::faults::Op::kRead, 1,
                              [&] { fs::resize_file(file, c.after); });
    platform::OsError error;
    const bool written =
        WritePackage(dir / "in", UpdateSettings(), OutputsIn(dir), nullptr, &error);
    platform::faults::Reset();
    EXPECT_FALSE(written);
    EXPECT_NE(error.Describe().find(file), std::string::npos) << error.Describe();
    EXPECT_NE(error.Describe().find(c.wording), std::string::npos) << error.Describe();
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "something was left behind";
  }
}

#ifndef _WIN32
// What the walk saw as a file may be swapped by the time it is opened: the
// packer reads neither a link's target nor a FIFO in its place.
TEST(WritePackage, AFileSwappedAfterTheWalkIsNotFollowedOrWaitedOn) {
  const struct {
    const char* label;
    std::function<bool(const std::string& file, const std::string& secret)> swap;
    const char* wording;
  } cases[] = {
      {"a link to another file",
       [](const std::string& file, const std::string& secret) {
         return ::unlink(file.c_str()) == 0 && ::symlink(secret.c_str(), file.c_str()) == 0;
       },
       "open"},
      {"a FIFO",
       [](const std::string& file, const std::string&) {
         return ::unlink(file.c_str()) == 0 && ::mkfifo(file.c_str(), 0600) == 0;
       },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string file = dir / "in/file";
    const std::string secret = dir / "secret";
    // Of the same size, so that only the link itself can give it away.
    WriteFile(file, "plain");
    WriteFile(secret, "SECRT");
    fs::create_directories(dir / "out");
    bool swapped = false;
    // The three outputs are the first files opened, the source file the next.
    platform::faults::PauseAt(platform::faults::Op::kOpenFile, 4,
                              [&] { swapped = c.swap(file, secret); });
    platform::OsError error;
    const bool written =
        WritePackage(dir / "in", UpdateSettings(), OutputsIn(dir), nullptr, &error);
    platform::faults::Reset();
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(written);
    EXPECT_NE(error.Describe().find(file), std::string::npos) << error.Describe();
    EXPECT_NE(error.Describe().find(c.wording), std::string::npos) << error.Describe();
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "something was left behind";
  }
}
#endif

// The files are read while the walk goes on; a name the walk refuses further
// on is still what the packer reports, whatever was read before it.
TEST(WritePackage, ARefusalFoundAfterAFailedReadIsWhatIsReported) {
  TempDir dir;
  for (int i = 0; i < 50; ++i)
    WriteFile(dir / ("in/a/f" + std::to_string(i)), std::string(5000, 'f'));
  // "root" comes after "a", and a folder of that name lands at the
  // installation's top level, where the staging folder's name is refused.
  WriteFile(dir / "in/root/TempUpdate/x", "x");
  fs::create_directories(dir / "out");
  platform::faults::FailAt(platform::faults::Op::kRead, 1, testing_support::kIoError, true);
  platform::OsError error;
  const bool written = WritePackage(dir / "in", UpdateSettings(), OutputsIn(dir), nullptr, &error);
  platform::faults::Reset();
  EXPECT_FALSE(written);
  EXPECT_NE(error.Describe().find(dir / "in/root/TempUpdate"), std::string::npos)
      << error.Describe();
  EXPECT_NE(error.Describe().find("stages its package"), std::string::npos) << error.Describe();
  EXPECT_TRUE(fs::is_empty(dir / "out")) << "something was left behind";
}

TEST(IsCarriableName, AcceptsBareNamesOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"a.dll", true},     {std::string(255, 'n'), true},
      {"", false},         {".", false},
      {"..", false},       {std::string(256, 'n'), false},
      {"a\\b", false},     {"a/b", false},
      {"c:x", false},      {"...", true},
      {"NUL", false},      {"con.txt", false},
      {"Aux .log", false}, {"com1", false},
      {"LPT9.dat", false}, {"conout$", false},
      {"console", true},   {"com10", true},
      {"nul_", true},      {"x.con", true},
  };
  for (const auto& [name, carriable] : cases) {
    EXPECT_EQ(IsCarriableName(name), carriable) << "'" << name << "'";
  }
}

}  // namespace
