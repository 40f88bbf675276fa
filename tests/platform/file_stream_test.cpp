/*
 * Checks that a file stream keeps data intact through buffering and skips, and that its failures
 * stay visible until Close. The failure tests cover a failed open, use in the wrong direction, and
 * buffered bytes that cannot be written out. In the last case Write has already reported success,
 * so callers must check the result of Close to know that the data arrived.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/os_error.h"
#include "tests/support/test_files.h"

namespace {

using platform::FileStream;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(FileStream, WritesAndReadsBackWithSkips) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  std::string big(300000, '\0');
  // Since 7 is odd, the pattern repeats only every 256 bytes, so a skip that lands a few bytes off
  // shows up.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);

  FileStream out;
  ASSERT_TRUE(out.Open(path, "wb"));
  out.SetBufferSize(4096);
  EXPECT_TRUE(out.Write("head", 4));
  EXPECT_TRUE(out.Write(big.data(), big.size()));
  EXPECT_TRUE(out.Write("", 0));
  EXPECT_TRUE(out.Close());
  EXPECT_FALSE(out.IsOpen());
  EXPECT_TRUE(out.Close()) << "closing a closed stream";
  ASSERT_EQ(ReadFile(path), "head" + big);

  FileStream in;
  ASSERT_TRUE(in.Open(path, "rb"));
  char head[4];
  ASSERT_EQ(in.Read(head, 4), 4u);
  EXPECT_EQ(std::string(head, 4), "head");
  ASSERT_TRUE(in.Skip(100000));
  char middle[3];
  ASSERT_EQ(in.Read(middle, 3), 3u);
  // Skip counts from the current position: after the 4 bytes of "head", skipping 100000 lands on
  // big[100000].
  EXPECT_EQ(std::string(middle, 3), big.substr(100000, 3));
  EXPECT_FALSE(in.AtEnd());

  std::vector<char> rest(big.size());
  // The request is for 300000 bytes, but 100000 were skipped and 3 read, so 199997 are left and
  // the read comes up short.
  EXPECT_EQ(in.Read(rest.data(), rest.size()), big.size() - 100003);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_FALSE(in.Failed()) << "a short read at the end of the file is no failure";
  EXPECT_TRUE(in.Close());
}

TEST(FileStream, FailuresAreReportedAndStick) {
  TempDir dir;
  WriteFile(dir / "data.bin", "abc");

  FileStream missing;
  EXPECT_FALSE(missing.Open(dir / "missing.bin", "rb"));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_NE(missing.Error(), 0);

  FileStream reader;
  ASSERT_TRUE(reader.Open(dir / "data.bin", "rb"));
  EXPECT_FALSE(reader.Write("x", 1)) << "writing to a stream opened for reading";
  EXPECT_TRUE(reader.Failed());
  EXPECT_NE(reader.Error(), 0);
  EXPECT_FALSE(reader.Close()) << "a stream that failed does not close cleanly";

  FileStream writer;
  ASSERT_TRUE(writer.Open(dir / "out.bin", "wb"));
  char buffer[4];
  EXPECT_EQ(writer.Read(buffer, sizeof buffer), 0u) << "reading from a stream opened for writing";
  EXPECT_TRUE(writer.Failed());
  EXPECT_NE(writer.Error(), 0);
  EXPECT_FALSE(writer.Close());
}

// A full disk often shows only when the buffered bytes are flushed at close.
TEST(FileStream, CloseReportsAFailedFlush) {
  TempDir dir;
  FileStream stream;
  ASSERT_TRUE(stream.Open(dir / "out.bin", "wb"));
  EXPECT_TRUE(stream.Write("buffered", 8)) << "the bytes wait in the buffer";
  // Pull the file away under the stream, so that the flush has nowhere to go.
#ifdef _WIN32
  ASSERT_EQ(_close(_fileno(stream.Handle())), 0);
#else
  // Closes only the descriptor; the stream does not know of it and still holds the eight bytes.
  ASSERT_EQ(::close(::fileno(stream.Handle())), 0);
#endif
  platform::SetLastOsError(0);
  EXPECT_FALSE(stream.Close());
  EXPECT_TRUE(stream.Failed());
  EXPECT_NE(stream.Error(), 0);
  // Callers may read either one, so closing must leave the system's last error equal to the
  // stream's own.
  EXPECT_EQ(platform::LastOsError(), stream.Error());
}

TEST(FileStream, CloseReportsAFullDevice) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /dev/full, which Windows lacks and Wine does not pass through";
#else
  FileStream stream;
  // This device can be opened but refuses writes with ENOSPC, so the error shows only when the
  // buffer is flushed.
  ASSERT_TRUE(stream.Open("/dev/full", "wb"));
  EXPECT_TRUE(stream.Write("buffered", 8));
  EXPECT_FALSE(stream.Close());
  EXPECT_EQ(stream.Error(), ENOSPC);
#endif
}

}  // namespace
