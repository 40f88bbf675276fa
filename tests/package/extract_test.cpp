#include "package/payload_extract.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "package/file_table.h"
#include "package/payload_format.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::SnapshotTree;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteFile;

const char kWrongEntry[] = "Error in extracting Files";
const char kBadMagic[] = "Error in extracting Files 2";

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
  void SetUp() override {
    platform::SetMessageBoxHandler([this](const std::string& text) { messages_.push_back(text); });
    Fresh();
  }

  void TearDown() override {
    platform::SetMessageBoxHandler(nullptr);
    Fresh();
  }

  // A clean start for the next case of a table: no tree, no faults, no
  // messages, and an empty staging folder of its own.
  void Fresh() {
    platform::faults::Reset();
    tree_ = FileTree();
    phaseProgress_ = 0;
    messages_.clear();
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
    StepProgress steps(tree_.ProgressStep(),
                       [this](uint32_t thousandths) { phaseProgress_ = thousandths; });
    ExtractResult result = ExtractPayload(tree_.First(), stagingFolder_, stream, &steps);
    payloadPosition_ = std::ftell(stream.Handle());
    return result;
  }

  std::map<std::string, std::string> Staged() const { return SnapshotTree(staging_); }

  uint32_t ProgressForAllNodes() const {
    return static_cast<uint32_t>(records_.size()) * tree_.ProgressStep();
  }

  TempDir dir_;
  std::string staging_;
  std::string stagingFolder_;
  std::vector<FileRecord> records_;
  FileTree tree_;
  uint32_t phaseProgress_ = 0;
  std::vector<std::string> messages_;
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

  // Bytes after the last entry are not the extractor's to read.
  ExtractResult result = Extract(payload + "TRAILING BYTES");

  EXPECT_TRUE(result.Succeeded());
  EXPECT_TRUE(result.failures.empty());
  EXPECT_TRUE(messages_.empty());
  std::map<std::string, std::string> expected = {
      {"top.txt", "top"},       {"A/", ""},          {"A/B/", ""},       {"A/B/C/", ""},
      {"A/B/C/deep.bin", deep}, {"A/empty.txt", ""}, {"last", "the end"}};
  EXPECT_EQ(Staged(), expected);
  EXPECT_EQ(payloadPosition_, static_cast<long>(payload.size()));
  ASSERT_GT(tree_.ProgressStep(), 0u);
  EXPECT_EQ(phaseProgress_, ProgressForAllNodes());
}

TEST_F(ExtractTest, SwappedEntriesGoToTheirPositionsWithTheirOwnSizesAndWarnTwice) {
  std::vector<PayloadEntry> entries = Load({File("f1", "one"), File("f2", "second!")});
  std::swap(entries[0], entries[1]);

  ExtractResult result = Extract(Serialize(entries));

  EXPECT_EQ(messages_, (std::vector<std::string>{kWrongEntry, kWrongEntry}));
  std::map<std::string, std::string> expected = {{"f1", "second!"}, {"f2", "one"}};
  EXPECT_EQ(Staged(), expected);
  EXPECT_FALSE(result.Succeeded());
  EXPECT_EQ(result.failures.size(), 2u);
  EXPECT_EQ(phaseProgress_, ProgressForAllNodes());
}

TEST_F(ExtractTest, EntryWithWrongRecordAndMagicShowsBothBoxesInOrderAndIsStillWritten) {
  std::vector<PayloadEntry> entries = Load({File("f", "content"), File("g", "next")});
  entries[0].header.magic = 0;
  entries[0].header.nodeId = 99;

  ExtractResult result = Extract(Serialize(entries));

  EXPECT_EQ(messages_, (std::vector<std::string>{kWrongEntry, kBadMagic}));
  std::map<std::string, std::string> expected = {{"f", "content"}, {"g", "next"}};
  EXPECT_EQ(Staged(), expected);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].path, stagingFolder_ + "f");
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

    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.refusedName, name);
    EXPECT_FALSE(result.Succeeded());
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

  EXPECT_TRUE(result.refused);
  EXPECT_EQ(result.refusedName, "..");
  EXPECT_TRUE(Staged().empty());
}

TEST_F(ExtractTest, FileThatCannotBeStagedIsSkippedAndTheNextEntriesStayInStep) {
  constexpr int kDiskFull = 28;
  struct Case {
    const char* what;
    const char* operation;
    bool blockWithFolder;  // otherwise the first write fails
  } cases[] = {
      {"a folder stands where the file goes", "create", true},
      {"the disk is full", "write", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::vector<PayloadEntry> entries =
        Load({File("blocked", Repeat('b', 3000)), File("after", "after content")});
    if (c.blockWithFolder) {
      ASSERT_TRUE(platform::CreateFolder(stagingFolder_ + "blocked"));
    } else {
      platform::faults::FailAt(platform::faults::Op::kWrite, 1, kDiskFull);
    }

    ExtractResult result = Extract(Serialize(entries));

    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].operation, c.operation);
    EXPECT_EQ(result.failures[0].path, stagingFolder_ + "blocked");
    EXPECT_NE(result.failures[0].code, 0);
    EXPECT_EQ(testing_support::ReadFile(stagingFolder_ + "after"), "after content");
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(ExtractTest, PayloadThatEndsEarlyStopsTheExtractionAndNamesWhatIsMissing) {
  std::string a = Repeat('a', 2048);
  std::string b = Repeat('b', 3000);
  const size_t secondHeader = kPayloadEntryHeaderSize + a.size();
  struct Case {
    const char* what;
    size_t length;
  } cases[] = {
      {"before the second header", secondHeader},
      {"inside the second header", secondHeader + 5},
      {"inside the second content", secondHeader + kPayloadEntryHeaderSize + 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::string payload = Serialize(Load({File("a", a), File("b", b), File("c", "c")}));

    ExtractResult result = Extract(payload.substr(0, c.length));

    EXPECT_EQ(testing_support::ReadFile(stagingFolder_ + "a"), a);
    EXPECT_FALSE(testing_support::FileExists(stagingFolder_ + "c"));
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].path, stagingFolder_ + "b");
    EXPECT_EQ(result.failures[1].path, stagingFolder_ + "c");
    EXPECT_TRUE(messages_.empty());
  }
}

}  // namespace
