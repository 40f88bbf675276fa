#include "package/payload_extract.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "package/payload_format.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/flush_pool.h"
#include "platform/path.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::SnapshotTree;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteFile;

constexpr PackageMessage kWrongEntry = PackageMessage::kWrongEntry;
constexpr PackageMessage kBadMagic = PackageMessage::kBadMagic;

// A folder or file of a test package, with the file's content.
struct Entry {
  std::string name;
  std::string content;
  bool folder = false;
  std::vector<Entry> children;
};

Entry File(const std::string& name, const std::string& content) {
  return {name, content, false, {}};
}
Entry Folder(const std::string& name, std::vector<Entry> children) {
  return {name, "", true, std::move(children)};
}

TableItem ToItem(const Entry& entry) {
  TableItem item;
  item.name = entry.name;
  item.isDirectory = entry.folder;
  item.size = static_cast<uint32_t>(entry.content.size());
  for (const Entry& child : entry.children)
    item.children.push_back(ToItem(child));
  return item;
}

// File contents in table order, which is the order of the payload entries.
void CollectContents(const std::vector<Entry>& entries, std::vector<std::string>* contents) {
  for (const Entry& entry : entries) {
    if (entry.folder) {
      CollectContents(entry.children, contents);
    } else {
      contents->push_back(entry.content);
    }
  }
}

struct PayloadEntry {
  PayloadEntryHeader header;
  std::string content;
};

std::string Serialize(const std::vector<PayloadEntry>& entries) {
  std::string bytes;
  for (const PayloadEntry& entry : entries) {
    unsigned char header[kPayloadEntryHeaderSize];
    EncodePayloadEntryHeader(entry.header, header);
    bytes.append(reinterpret_cast<const char*>(header), sizeof header);
    bytes += entry.content;
  }
  return bytes;
}

std::string Repeat(char c, size_t size) {
  return std::string(size, c);
}

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  void TearDown() override { Fresh(); }

  // A clean start for the next case of a table: no tree, no faults, and an
  // empty staging folder of its own.
  void Fresh() {
    platform::faults::Reset();
    tree_ = FileTree();
    phaseProgress_ = 0;
    std::string caseFolder = dir_ / ("case" + std::to_string(cases_++));
    ASSERT_TRUE(platform::CreateFolder(caseFolder));
    staging_ = caseFolder + platform::kPathSeparatorText + "TempUpdate";
    ASSERT_TRUE(platform::CreateFolder(staging_));
    stagingFolder_ = staging_ + platform::kPathSeparatorText;
  }

  // Writes the table, reads it back as the worker does, and gives the
  // payload entries a package would carry for it.
  std::vector<PayloadEntry> Load(const std::vector<Entry>& topLevel) {
    std::vector<TableItem> items;
    for (const Entry& entry : topLevel)
      items.push_back(ToItem(entry));
    records_ = LayOutFileTable(items);
    std::string table = dir_ / "FileStructure.bin";
    WriteBytes(table, EncodeFileTable(records_));
    tree_ = ReadFileTree(table);

    std::vector<std::string> contents;
    CollectContents(topLevel, &contents);
    std::vector<PayloadEntry> entries;
    size_t next = 0;
    for (const FileRecord& record : records_) {
      if (record.isDirectory != 0 || record.name == "." || record.name == "..")
        continue;
      PayloadEntry entry;
      entry.header.nodeId = static_cast<uint32_t>(record.id);
      entry.content = contents.at(next++);
      entry.header.size = static_cast<uint32_t>(entry.content.size());
      entries.push_back(entry);
    }
    return entries;
  }

  // Runs the extraction on `payload` and leaves in payloadPosition_ how far
  // it was read.
  ExtractResult Extract(const std::string& payload) {
    std::string path = dir_ / "CombinedBinary.bin";
    WriteFile(path, payload);
    platform::FileStream stream;
    EXPECT_TRUE(stream.Open(path, "rb"));
    stream.SetBufferSize(64 * 1024);
    phaseProgress_ = 0;
    StepProgress steps(tree_.recordsRead,
                       [this](uint32_t thousandths) { phaseProgress_ = thousandths; });
    ExtractResult result = ExtractPayload(tree_.First(), stagingFolder_, stream, &steps);
    payloadPosition_ = std::ftell(stream.Handle());
    return result;
  }

  std::map<std::string, std::string> Staged() const { return SnapshotTree(staging_); }

  TempDir dir_;
  std::string staging_;
  std::string stagingFolder_;
  std::vector<FileRecord> records_;
  FileTree tree_;
  uint32_t phaseProgress_ = 0;
  long payloadPosition_ = -1;
  int cases_ = 0;
};

TEST_F(ExtractTest, StagesEachFileAtItsPlaceAndCreatesOnlyFoldersThatHoldFiles) {
  std::string deep = Repeat('d', 2048);
  std::vector<PayloadEntry> entries = Load(
      {File("top.txt", "top"),
       Folder("A", {Folder("B", {Folder("C", {File("deep.bin", deep)})}), File("empty.txt", "")}),
       Folder("Lonely", {Folder("Inner", {})}), File("last", "the end")});
  std::string payload = Serialize(entries);

  ExtractResult result = Extract(payload);

  EXPECT_TRUE(result.Succeeded()) << result.failure.Describe();
  EXPECT_TRUE(result.messages.empty());
  std::map<std::string, std::string> expected = {
      {"top.txt", "top"},       {"A/", ""},          {"A/B/", ""},       {"A/B/C/", ""},
      {"A/B/C/deep.bin", deep}, {"A/empty.txt", ""}, {"last", "the end"}};
  EXPECT_EQ(Staged(), expected);
  EXPECT_EQ(payloadPosition_, static_cast<long>(payload.size()));
  // Every node walked: the phase is whole.
  EXPECT_EQ(phaseProgress_, 1000u);
}

// Payloads that do not match their table: each ends the extraction at the
// first fault as a damaged package, with the messages its entry calls for,
// and nothing after the fault is staged.
TEST_F(ExtractTest, APayloadThatDoesNotMatchItsTableIsDamaged) {
  const std::string a = Repeat('a', 2048);
  const std::string b = Repeat('b', 3000);
  const size_t secondHeader = kPayloadEntryHeaderSize + a.size();
  using Entries = std::vector<PayloadEntry>;
  using Staging = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    std::function<std::string(Entries)> payload;
    std::vector<PackageMessage> messages;
    Staging staged;
    const char* detail;
  };
  const Case cases[] = {
      {"entries trade places",
       [](Entries e) { return std::swap(e[0], e[1]), Serialize(e); },
       {kWrongEntry},
       {},
       "node id 3, expected 2"},
      {"an entry of another record without the magic",
       [](Entries e) { return e[1].header.magic = 0, e[1].header.nodeId = 99, Serialize(e); },
       {kWrongEntry, kBadMagic},
       {{"a", a}},
       "magic 0, expected 18456"},
      {"an entry shorter than its record",
       [](Entries e) { return e[1].content.pop_back(), e[1].header.size--, Serialize(e); },
       {},
       {{"a", a}},
       "size 2999, the table says 3000"},
      {"ends before the second header",
       [&](Entries e) { return Serialize(e).substr(0, secondHeader); },
       {},
       {{"a", a}},
       "ends before this entry"},
      {"ends inside the second header",
       [&](Entries e) { return Serialize(e).substr(0, secondHeader + 5); },
       {},
       {{"a", a}},
       "ends before this entry"},
      {"ends inside the second content",
       [&](Entries e) {
         return Serialize(e).substr(0, secondHeader + kPayloadEntryHeaderSize + 1500);
       },
       {},
       {{"a", a}, {"b", b.substr(0, 1500)}},
       "ends inside this entry"},
      {"bytes after the last entry",
       [](Entries e) { return Serialize(e) + "X"; },
       {},
       {{"a", a}, {"b", b}, {"c", "c"}},
       "bytes after the last entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Entries entries = Load({File("a", a), File("b", b), File("c", "c")});

    ExtractResult result = Extract(c.payload(entries));

    EXPECT_EQ(result.read, PackageRead::kDamaged);
    EXPECT_NE(result.failure.Describe().find(c.detail), std::string::npos)
        << result.failure.Describe();
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_EQ(Staged(), c.staged);
  }
}

TEST_F(ExtractTest, NamesThatLeaveTheirFolderRefuseTheWholeTreeBeforeAnythingIsWritten) {
  for (const char* name : {"..\\x", "a/b", "c:x", "", "..", "."}) {
    SCOPED_TRACE(name);
    // The bad name comes after a good file, so a late check would have
    // written that file already.
    std::vector<PayloadEntry> entries =
        Load({File("first", "written too early"),
              Folder("A", {File("fine", "x"), File(name, "escaped")})});

    ExtractResult result = Extract(Serialize(entries));

    EXPECT_EQ(result.read, PackageRead::kDamaged);
    EXPECT_EQ(result.failure.path, name);
    EXPECT_TRUE(Staged().empty());
    EXPECT_EQ(payloadPosition_, 0);
    EXPECT_EQ(phaseProgress_, 0u);
    Fresh();
  }
}

TEST_F(ExtractTest, FolderRecordsWithContentAreRefused) {
  // A package never puts anything below "." or "..": a file there would be
  // staged through the parent folder.
  FileNode root;
  root.name = "root";
  FileNode dot;
  dot.name = ".";
  dot.isDirectory = 1;
  FileNode dotdot;
  dotdot.name = "..";
  dotdot.isDirectory = 1;
  FileNode escaped;
  escaped.name = "escaped.dll";
  root.firstChild = &dot;
  dot.parent = dotdot.parent = &root;
  dot.nextSibling = &dotdot;
  dotdot.firstChild = &escaped;
  escaped.parent = &dotdot;

  platform::FileStream empty;
  ExtractResult result = ExtractPayload(root.firstChild, stagingFolder_, empty);

  EXPECT_EQ(result.read, PackageRead::kDamaged);
  EXPECT_EQ(result.failure.path, "..");
  EXPECT_TRUE(Staged().empty());
}

TEST_F(ExtractTest, AFolderOrFileThatCannotBeStagedEndsTheExtractionAsASystemFailure) {
  constexpr int kDiskFull = 28;
  struct Case {
    const char* what;
    std::function<void()> block;
    const char* operation;
    const char* path;
  };
  const Case cases[] = {
      {"a folder stands where the file goes",
       [&] { ASSERT_TRUE(platform::CreateFolder(stagingFolder_ + "blocked")); }, "create",
       "blocked"},
      {"the disk is full",
       [] { platform::faults::FailAt(platform::faults::Op::kWrite, 1, kDiskFull); }, "write",
       "blocked"},
      {"a folder cannot be created",
       [] { platform::faults::FailAt(platform::faults::Op::kCreateFolder, 1, kDiskFull); },
       "create folder", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::vector<PayloadEntry> entries =
        Load({Folder("A", {File("blocked", Repeat('b', 3000))}), File("after", "after content")});
    // The file of the first two cases lies at the top level.
    if (std::string(c.path) == "blocked")
      entries = Load({File("blocked", Repeat('b', 3000)), File("after", "after content")});
    c.block();

    ExtractResult result = Extract(Serialize(entries));

    EXPECT_EQ(result.read, PackageRead::kFailed);
    EXPECT_EQ(result.failure.operation, c.operation);
    EXPECT_EQ(result.failure.path, stagingFolder_ + c.path);
    EXPECT_NE(result.failure.code, 0);
    EXPECT_FALSE(testing_support::FileExists(stagingFolder_ + "after"));
    EXPECT_TRUE(result.messages.empty());
  }
}

// Where files are made durable one by one, staging flushes every file and
// folder it made; a flush that fails ends the extraction as a failure of the
// system, naming the file, instead of leaving a staged file that the
// update's commit would take for durable.
TEST_F(ExtractTest, AFlushThatFailsEndsTheExtractionWhereFilesAreFlushedOneByOne) {
  if (!platform::kFlushFilesOneByOne)
    GTEST_SKIP() << "this system makes staged files durable with one flush at the commit";
  constexpr int kIoError = 1117;  // ERROR_IO_DEVICE
  std::vector<PayloadEntry> entries = Load({Folder("A", {File("only", Repeat('o', 3000))})});
  platform::faults::Watch({platform::faults::Op::kFlush});
  ExtractResult flushed = Extract(Serialize(entries));
  ASSERT_TRUE(flushed.Succeeded()) << flushed.failure.Describe();
  // The file, its folder and the staged tree's own folder.
  EXPECT_EQ(platform::faults::WatchedCalls(), 3);

  Fresh();
  entries = Load({Folder("A", {File("only", Repeat('o', 3000))})});
  platform::faults::FailAt(platform::faults::Op::kFlush, 1, kIoError);
  ExtractResult result = Extract(Serialize(entries));

  EXPECT_EQ(result.read, PackageRead::kFailed);
  EXPECT_EQ(result.failure.operation, "flush");
  EXPECT_EQ(result.failure.path, stagingFolder_ + platform::Join("A", "only"));
  EXPECT_EQ(result.failure.code, kIoError);
}

}  // namespace
