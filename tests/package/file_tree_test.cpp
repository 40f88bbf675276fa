#include "package/file_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "package/file_table.h"
#include "package/table_proof.h"
#include "platform/byte_order.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteBytes;

FileRecord Rec(const std::string& name, uint32_t isDirectory, int64_t id, int64_t next,
               int64_t child = kNoLink, uint32_t size = 0) {
  FileRecord record;
  record.name = name;
  record.isDirectory = isDirectory;
  record.id = id;
  record.nextSiblingId = next;
  record.firstChildId = child;
  record.size = size;
  return record;
}

// Top level ".", "..", folder A holding ".", ".." and file f, then file g.
std::vector<FileRecord> WorkedExample() {
  return {Rec(".", 1, 0, 1),
          Rec("..", 1, 1, 2),
          Rec("A", 1, 2, 6, 3),
          Rec(".", 1, 3, 4),
          Rec("..", 1, 4, 5),
          Rec("f", 0, 5, kNoLink, kNoLink, 10),
          Rec("g", 0, 6, kNoLink, kNoLink, 7)};
}

// The table's bytes with the header's record count set to `announced`.
std::vector<unsigned char> TableBytes(const std::vector<FileRecord>& records, uint32_t announced) {
  std::vector<unsigned char> bytes = EncodeFileTable(records);
  platform::StoreU32(bytes.data() + 4, announced);
  return bytes;
}

// The tree as text: names in walk order, folders' contents in brackets.
std::string Shape(const FileNode* node) {
  std::string text;
  for (; node != nullptr; node = node->nextSibling) {
    if (!text.empty())
      text += ' ';
    text += node->name;
    if (node->firstChild != nullptr)
      text += "[" + Shape(node->firstChild) + "]";
  }
  return text;
}

// Every node's parent is the node whose chain holds it.
bool ParentsAgree(const FileNode* parent) {
  for (const FileNode* child = parent->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->parent != parent || !ParentsAgree(child))
      return false;
  }
  return true;
}

class FileTreeTest : public ::testing::Test {
 protected:
  // Reads the table from a file, recording the progress it reports.
  FileTree Read(const std::vector<unsigned char>& bytes) {
    std::string path = dir_ / "FileStructure.bin";
    WriteBytes(path, bytes);
    return ReadFileTree(path, Recorder());
  }

  ProgressCallback Recorder() {
    phaseProgress_ = 999999;
    return [this](uint32_t thousandths) { phaseProgress_ = thousandths; };
  }

  TempDir dir_;
  uint32_t phaseProgress_ = 0;
};

TEST_F(FileTreeTest, WorkedExampleBuildsTreeAndCountsEightSteps) {
  FileTree tree = Read(TableBytes(WorkedExample(), 7));
  const FileNode* root = tree.Root();
  EXPECT_EQ(root->name, "root");
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(Shape(root->firstChild), ". .. A[. .. f] g");
  EXPECT_TRUE(ParentsAgree(root));
  EXPECT_EQ(tree.recordCount, 7u);
  EXPECT_EQ(tree.ProgressStep(), 142u);
  EXPECT_EQ(phaseProgress_, 1000u);
  EXPECT_EQ(tree.totalBytes, 17u);
  const FileNode* f =
      root->firstChild->nextSibling->nextSibling->firstChild->nextSibling->nextSibling;
  EXPECT_EQ(f->name, "f");
  EXPECT_EQ(f->id, 5);
  EXPECT_EQ(f->size, 10u);
}

TEST_F(FileTreeTest, WriterLaysOutTheWorkedExample) {
  TableItem f{"f", false, 10, {}, {}, {}};
  TableItem a{"A", true, 0, {}, {}, {f}};
  TableItem g{"g", false, 7, {}, {}, {}};
  std::vector<FileRecord> records = LayOutFileTable({a, g});
  std::vector<FileRecord> expected = WorkedExample();
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].name, expected[i].name);
    EXPECT_EQ(records[i].isDirectory, expected[i].isDirectory);
    EXPECT_EQ(records[i].id, expected[i].id);
    EXPECT_EQ(records[i].nextSiblingId, expected[i].nextSiblingId);
    EXPECT_EQ(records[i].firstChildId, expected[i].firstChildId);
    EXPECT_EQ(records[i].size, expected[i].size);
  }
  EXPECT_EQ(records[2].parentId, kTopLevelParent);
  EXPECT_EQ(records[5].parentId, 2);
}

struct StepCase {
  const char* label;
  uint32_t announced;  // the header's record count
  size_t records;      // records actually in the file
  uint32_t progress;   // in thousandths once the table is read
};

class ProgressSteps : public FileTreeTest, public ::testing::WithParamInterface<StepCase> {};

// A flat top level of n records chained by their next ids.
std::vector<FileRecord> FlatTable(size_t n) {
  std::vector<FileRecord> records;
  for (size_t i = 0; i < n; ++i) {
    int64_t id = static_cast<int64_t>(i);
    records.push_back(Rec("n" + std::to_string(i), 0, id, i + 1 < n ? id + 1 : kNoLink));
  }
  return records;
}

// A step per read attempt out of the announced records and the end: a whole
// table ends the phase full however many records it has, one that holds
// fewer ends short, and one with more never goes past the whole.
TEST_P(ProgressSteps, ProgressIsTheShareOfAnnouncedRecordsRead) {
  const StepCase& c = GetParam();
  FileTree tree = Read(TableBytes(FlatTable(c.records), c.announced));
  EXPECT_EQ(tree.recordCount, c.announced);
  EXPECT_EQ(phaseProgress_, c.progress);
  size_t count = 0;
  for (FileNode* node = tree.First(); node != nullptr; node = node->nextSibling)
    ++count;
  EXPECT_EQ(count, c.records);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressSteps,
                         ::testing::Values(StepCase{"fortySeven", 47, 47, 1000},
                                           StepCase{"overThousand", 1001, 1001, 1000},
                                           StepCase{"zeroAnnounced", 0, 3, 0},
                                           StepCase{"moreThanAnnounced", 2, 5, 1000},
                                           StepCase{"fewerThanAnnounced", 10, 4, 5 * 1000 / 11}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(FileTreeTest, OnlyMinusOneMeansNoLink) {
  // -2 and 0 as next ids are present: each takes the following record as a
  // sibling. A file record with a child id takes the next record as its child.
  std::vector<FileRecord> records = {Rec("a", 0, 0, -2), Rec("b", 0, 1, 0),
                                     Rec("c", 0, 2, kNoLink, 7), Rec("d", 0, 3, kNoLink)};
  FileTree tree = Read(TableBytes(records, 4));
  EXPECT_EQ(Shape(tree.First()), "a b c[d]");
  EXPECT_TRUE(ParentsAgree(tree.Root()));
}

TEST_F(FileTreeTest, RecordsAfterTheClimbReachesTheRootAreNotLinked) {
  std::vector<FileRecord> records = {Rec("a", 0, 0, kNoLink), Rec("stray", 0, 1, kNoLink),
                                     Rec("stray2", 0, 2, kNoLink)};
  FileTree tree = Read(TableBytes(records, 3));
  EXPECT_EQ(Shape(tree.First()), "a");
  EXPECT_EQ(tree.Root()->nextSibling, nullptr);
  EXPECT_EQ(phaseProgress_, 2u * 1000u / 4u);
}

// The updater reads its table as it is decompressed, in pieces that cut
// through the header and the records anywhere.
TEST_F(FileTreeTest, ATableReadInPiecesOfAnySizeGivesTheSameTree) {
  const std::vector<unsigned char> table = TableBytes(WorkedExample(), 7);
  for (size_t piece : {size_t{1}, size_t{5}, kFileRecordSize + 1, table.size()}) {
    SCOPED_TRACE(piece);
    FileTree tree;
    FileTableReader reader(&tree, Recorder());
    for (size_t at = 0; at < table.size(); at += piece)
      ASSERT_TRUE(reader.Take(table.data() + at, std::min(piece, table.size() - at)));
    reader.Finish();
    EXPECT_EQ(Shape(tree.First()), ". .. A[. .. f] g");
    EXPECT_TRUE(ParentsAgree(tree.Root()));
    EXPECT_EQ(tree.totalBytes, 17u);
    EXPECT_EQ(tree.strayBytes, 0u);
    EXPECT_EQ(phaseProgress_, 1000u);
  }
}

// A table of more records than any package holds (a few kilobytes of gzip
// can carry millions) stops being read there, so that its tree cannot take
// all the memory, and the proof refuses it.
TEST_F(FileTreeTest, ReadingStopsPastTheMostRecordsATableMayHold) {
  const std::vector<unsigned char> table = TableBytes(FlatTable(10), 10);
  FileTree tree;
  FileTableReader reader(&tree, ProgressCallback(), 4);
  EXPECT_FALSE(reader.Take(table.data(), table.size()));
  reader.Finish();
  EXPECT_TRUE(tree.overLong);
  EXPECT_EQ(tree.recordsRead, 4u);
  platform::OsError fault;
  EXPECT_FALSE(ProveFileTree(tree, kDeepestFolder, &fault));
  EXPECT_NE(fault.Describe().find("more than any package"), std::string::npos) << fault.Describe();
}

TEST_F(FileTreeTest, MissingOrShortTablesGiveABareRoot) {
  FileTree missing = ReadFileTree(dir_ / "absent.bin", Recorder());
  EXPECT_EQ(missing.Root()->name, "root");
  EXPECT_EQ(missing.First(), nullptr);
  EXPECT_EQ(missing.totalBytes, 0u);
  EXPECT_EQ(phaseProgress_, 0u);
  // No count at all, so that the worker leaves its own as it was.
  EXPECT_FALSE(missing.recordCount.has_value());

  FileTree shortHeader = Read({0xDA, 0x03, 0x00});
  EXPECT_EQ(shortHeader.First(), nullptr);
  EXPECT_EQ(shortHeader.recordCount, 0u);
  EXPECT_EQ(shortHeader.ProgressStep(), 0u);

  std::vector<unsigned char> cut = TableBytes(WorkedExample(), 7);
  cut.resize(kFileTableHeaderSize + 2 * kFileRecordSize + 100);
  FileTree cutOff = Read(cut);
  EXPECT_EQ(Shape(cutOff.First()), ". ..");
}

TEST_F(FileTreeTest, NameWithoutNulTakesTheWholeFieldAndSizesSumInSixtyFourBits) {
  std::vector<unsigned char> bytes = TableBytes(
      {Rec("x", 0, 0, 1, kNoLink, 0xFFFFFFFFu), Rec("y", 0, 1, kNoLink, kNoLink, 0xFFFFFFFFu)}, 2);
  std::memset(bytes.data() + kFileTableHeaderSize, 'n', kFileRecordNameSize);
  FileTree tree = Read(bytes);
  EXPECT_EQ(tree.First()->name, std::string(256, 'n'));
  EXPECT_EQ(tree.totalBytes, 2ull * 0xFFFFFFFFull);
}

TEST_F(FileTreeTest, FreeingNothingIsHarmlessAndDeepChainsAreFreed) {
  FileTree bare;
  FreeFileTree(bare);
  EXPECT_EQ(bare.Root()->name, "root");
  EXPECT_EQ(bare.First(), nullptr);
  // 100,000 nested folders: reading is linear and freeing needs no deep stack.
  std::vector<FileRecord> records;
  const int64_t depth = 100000;
  for (int64_t i = 0; i < depth; ++i) {
    records.push_back(Rec("d", 1, i, kNoLink, i + 1 < depth ? i + 1 : kNoLink));
  }
  FileTree tree = Read(TableBytes(records, static_cast<uint32_t>(depth)));
  const FileNode* node = tree.First();
  int64_t seen = 0;
  for (; node != nullptr; node = node->firstChild)
    ++seen;
  EXPECT_EQ(seen, depth);
  FreeFileTree(tree);
  EXPECT_EQ(tree.First(), nullptr);
}

}  // namespace
