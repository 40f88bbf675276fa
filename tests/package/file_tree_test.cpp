#include "package/file_tree.h"

#include <gtest/gtest.h>

#include <cstring>

#include "package/byte_order.h"
#include "package/file_table.h"
#include "status/update_status.h"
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
  StoreU32(bytes.data() + 4, announced);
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
  void SetUp() override { Status().Reset(); }
  void TearDown() override { Status().Reset(); }

  FileNode* Read(const std::vector<unsigned char>& bytes) {
    std::string path = dir_ / "FileStructure.bin";
    WriteBytes(path, bytes);
    return ReadFileTree(path);
  }

  static void Free(FileNode* root) {
    FreeFileTree(root->firstChild);
    delete root;
  }

  TempDir dir_;
};

TEST_F(FileTreeTest, WorkedExampleBuildsTreeAndCountsEightSteps) {
  FileNode* root = Read(TableBytes(WorkedExample(), 7));
  EXPECT_EQ(root->name, "root");
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(Shape(root->firstChild), ". .. A[. .. f] g");
  EXPECT_TRUE(ParentsAgree(root));
  EXPECT_EQ(Status().recordCount, 7u);
  EXPECT_EQ(Status().progressStep, 142u);
  EXPECT_EQ(Status().phaseProgress.load(), 8u * 142u);
  EXPECT_EQ(Status().totalBytes, 17u);
  const FileNode* f =
      root->firstChild->nextSibling->nextSibling->firstChild->nextSibling->nextSibling;
  EXPECT_EQ(f->name, "f");
  EXPECT_EQ(f->id, 5);
  EXPECT_EQ(f->size, 10u);
  Free(root);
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
  uint32_t step;
  uint32_t progress;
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

TEST_P(ProgressSteps, StepIsThousandOverAnnouncedCountAndAddedPerReadAttempt) {
  const StepCase& c = GetParam();
  FileNode* root = Read(TableBytes(FlatTable(c.records), c.announced));
  EXPECT_EQ(Status().recordCount, c.announced);
  EXPECT_EQ(Status().progressStep, c.step);
  EXPECT_EQ(Status().phaseProgress.load(), c.progress);
  size_t count = 0;
  for (FileNode* node = root->firstChild; node != nullptr; node = node->nextSibling)
    ++count;
  EXPECT_EQ(count, c.records);
  Free(root);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressSteps,
                         ::testing::Values(StepCase{"fortySeven", 47, 47, 21, 48 * 21},
                                           StepCase{"overThousand", 1001, 1001, 0, 0},
                                           StepCase{"zeroAnnounced", 0, 3, 0, 0},
                                           StepCase{"moreThanAnnounced", 2, 5, 500, 6 * 500},
                                           StepCase{"fewerThanAnnounced", 10, 4, 100, 5 * 100}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(FileTreeTest, OnlyMinusOneMeansNoLink) {
  // -2 and 0 as next ids are present: each takes the following record as a
  // sibling. A file record with a child id takes the next record as its child.
  std::vector<FileRecord> records = {Rec("a", 0, 0, -2), Rec("b", 0, 1, 0),
                                     Rec("c", 0, 2, kNoLink, 7), Rec("d", 0, 3, kNoLink)};
  FileNode* root = Read(TableBytes(records, 4));
  EXPECT_EQ(Shape(root->firstChild), "a b c[d]");
  EXPECT_TRUE(ParentsAgree(root));
  Free(root);
}

TEST_F(FileTreeTest, RecordsAfterTheClimbReachesTheRootAreNotLinked) {
  std::vector<FileRecord> records = {Rec("a", 0, 0, kNoLink), Rec("stray", 0, 1, kNoLink),
                                     Rec("stray2", 0, 2, kNoLink)};
  FileNode* root = Read(TableBytes(records, 3));
  EXPECT_EQ(Shape(root->firstChild), "a");
  EXPECT_EQ(root->nextSibling, nullptr);
  EXPECT_EQ(Status().phaseProgress.load(), 2u * 333u);
  Free(root);
}

TEST_F(FileTreeTest, MissingOrShortTablesGiveABareRoot) {
  Status().recordCount = 5;
  Status().progressStep = 200;
  FileNode* missing = ReadFileTree(dir_ / "absent.bin");
  EXPECT_EQ(missing->name, "root");
  EXPECT_EQ(missing->firstChild, nullptr);
  EXPECT_EQ(Status().totalBytes, 0u);
  EXPECT_EQ(Status().recordCount, 5u);  // left as it was
  Free(missing);

  FileNode* shortHeader = Read({0xDA, 0x03, 0x00});
  EXPECT_EQ(shortHeader->firstChild, nullptr);
  EXPECT_EQ(Status().recordCount, 0u);
  EXPECT_EQ(Status().progressStep, 0u);
  Free(shortHeader);

  std::vector<unsigned char> cut = TableBytes(WorkedExample(), 7);
  cut.resize(kFileTableHeaderSize + 2 * kFileRecordSize + 100);
  FileNode* cutOff = Read(cut);
  EXPECT_EQ(Shape(cutOff->firstChild), ". ..");
  Free(cutOff);
}

TEST_F(FileTreeTest, NameWithoutNulTakesTheWholeFieldAndSizesSumInSixtyFourBits) {
  std::vector<unsigned char> bytes = TableBytes(
      {Rec("x", 0, 0, 1, kNoLink, 0xFFFFFFFFu), Rec("y", 0, 1, kNoLink, kNoLink, 0xFFFFFFFFu)}, 2);
  std::memset(bytes.data() + kFileTableHeaderSize, 'n', kFileRecordNameSize);
  FileNode* root = Read(bytes);
  EXPECT_EQ(root->firstChild->name, std::string(256, 'n'));
  EXPECT_EQ(Status().totalBytes, 2ull * 0xFFFFFFFFull);
  Free(root);
}

TEST_F(FileTreeTest, FreeingNothingIsHarmlessAndDeepChainsAreFreed) {
  FreeFileTree(nullptr);
  // 100,000 nested folders: reading is linear and freeing needs no deep stack.
  std::vector<FileRecord> records;
  const int64_t depth = 100000;
  for (int64_t i = 0; i < depth; ++i) {
    records.push_back(Rec("d", 1, i, kNoLink, i + 1 < depth ? i + 1 : kNoLink));
  }
  FileNode* root = Read(TableBytes(records, static_cast<uint32_t>(depth)));
  const FileNode* node = root->firstChild;
  int64_t seen = 0;
  for (; node != nullptr; node = node->firstChild)
    ++seen;
  EXPECT_EQ(seen, depth);
  Free(root);
}

}  // namespace
