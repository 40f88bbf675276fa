// Names in any script and paths longer than 260 characters, through the
// platform layer's own functions: on Windows these are where UTF-8 becomes
// UTF-16 and a long path takes the "\\?\" form.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/directory_search.h"
#include "platform/file_info.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/real_folder.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;

std::string ReadWhole(const std::string& path) {
  platform::FileStream stream;
  if (!stream.Open(path, "rb"))
    return "<cannot open>";
  std::string content(64, '\0');
  content.resize(stream.Read(&content[0], content.size()));
  return content;
}

TEST(UnicodePaths, NamesInAnyScriptAndLongPathsWorkThroughEveryFunction) {
  TempDir dir;
  // Four scripts in the folders, and a path far over 260 characters (UTF-16
  // units on Windows) at the file.
  std::string path = platform::Join(dir.path(), "Jörg Ünïcode 設定");
  ASSERT_TRUE(platform::CreateFolder(path));
  for (const char* level : {"Ωμέγα αρχεία", "説明書 説明書 説明書", "😀 emoji 😀"}) {
    path = platform::Join(path, std::string(level) + " " + std::string(90, 'x'));
    ASSERT_TRUE(platform::CreateFolder(path)) << path;
  }
  ASSERT_GT(platform::SystemPathLength(path), 300u);
  const std::string file = platform::Join(path, "Übersicht 説明 😀.txt");
  {
    platform::FileStream stream;
    ASSERT_TRUE(stream.Open(file, "wb")) << file;
    ASSERT_TRUE(stream.Write("contents", 8));
    ASSERT_TRUE(stream.Close());
  }
  EXPECT_EQ(ReadWhole(file), "contents");
  EXPECT_EQ(platform::GetPathKind(file), platform::PathKind::kFile);
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(file, &info));
  EXPECT_EQ(info.size, 8u);

  // The listing gives the names back exactly, in UTF-8.
  platform::DirectorySearch search;
  ASSERT_TRUE(search.Start(platform::Join(path, "*")));
  std::set<std::string> names;
  platform::DirEntry entry;
  while (search.Next(&entry))
    names.insert(entry.name);
  EXPECT_EQ(names.count("Übersicht 説明 😀.txt"), 1u);

  const std::string copy = platform::Join(path, "Κόπια.txt");
  EXPECT_TRUE(platform::CopyFileTo(file, copy, true));
  EXPECT_TRUE(platform::SetReadOnly(copy, true));
  EXPECT_TRUE(platform::IsReadOnly(copy));
  EXPECT_TRUE(platform::SetReadOnly(copy, false));
  const std::string moved = platform::Join(path, "移動.txt");
  EXPECT_TRUE(platform::MoveFileOver(copy, moved));
  EXPECT_EQ(ReadWhole(moved), "contents");

  // The folder's real path, as the updater resolves an installation's.
  // (Wine answers a path longer than 260 characters here with "more data",
  // whatever the buffer, so the short folder at the top is the one asked.)
  const std::string top = platform::Join(dir.path(), "Jörg Ünïcode 設定");
  std::string real;
  ASSERT_TRUE(platform::ResolveRealFolder(top, &real))
      << platform::OsErrorText(platform::LastOsError()) << " (" << platform::LastOsError() << ")";
  EXPECT_EQ(platform::NameOf(real), "Jörg Ünïcode 設定");

  EXPECT_TRUE(platform::RemoveFile(moved));
  EXPECT_TRUE(platform::RemoveFile(file));
  EXPECT_EQ(platform::GetPathKind(file), platform::PathKind::kMissing);
  EXPECT_TRUE(platform::RemoveFolder(path));
}

}  // namespace
