/*
 * Runs GunzipFile on real files in a temporary folder and checks its verdict, the bytes it leaves
 * in the target, the progress it reports and the error it fills in. Input comes from a fixed GNU
 * gzip sample or from generated text that GzipBytes compresses, so both a foreign stream and our
 * own are read. The fixture names one source and one target, which the cases of a loop use again
 * and again. Damage is made by editing a good stream in memory, and a failing disk by arming a
 * platform fault, which must be cleared after the test.
 */
#include "package/gunzip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package/gzip.h"
#include "platform/faults.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteFile;

// The 120 lines that kGnuGzipSample holds.
std::string SampleText() {
  std::string text;
  char line[80];
  for (int i = 1; i <= 120; ++i) {
    // The number is padded to three digits, so each line is 57 bytes with its newline, well inside
    // the 80-byte buffer, and the whole text is 120 * 57 = 6840 bytes. The text must stay exactly
    // as it is, because the compressed sample is compared with it.
    std::snprintf(line, sizeof line, "sample line %03d: pack my box with five dozen liquor jugs\n",
                  i);
    text += line;
  }
  return text;
}

// SampleText() written to sample.txt and compressed by GNU gzip 1.12 with
// "gzip -9 -k sample.txt": its header carries the file name and a time
// stamp, which our own writer never puts there.
const unsigned char kGnuGzipSample[] = {
    0x1f, 0x8b, 0x08, 0x08, 0x95, 0xb6, 0x20, 0x6b, 0x02, 0x03, 0x73, 0x61, 0x6d, 0x70, 0x6c, 0x65,
    0x2e, 0x74, 0x78, 0x74, 0x00, 0x9d, 0xd8, 0xb7, 0x41, 0x43, 0x41, 0x14, 0x44, 0xd1, 0x9c, 0x2a,
    0xb6, 0x84, 0xff, 0xd6, 0x2f, 0xdd, 0x60, 0x04, 0x08, 0x27, 0x40, 0xf8, 0xea, 0x21, 0x25, 0xe4,
    0xe4, 0x73, 0xb3, 0x13, 0xcd, 0xf1, 0xec, 0xe1, 0xe9, 0x7e, 0x97, 0xee, 0xf7, 0x8f, 0xbb, 0xb4,
    0x6d, 0x71, 0x9a, 0x9e, 0xce, 0x2e, 0xee, 0xd2, 0xc3, 0x57, 0x3a, 0x3f, 0x7c, 0xa6, 0x8f, 0xfd,
    0xeb, 0x4d, 0xba, 0xda, 0xbf, 0xef, 0xd2, 0xe5, 0xe1, 0x7b, 0xf7, 0xf8, 0xbb, 0x7a, 0x7e, 0x3b,
    0xbc, 0xa4, 0xdb, 0xb7, 0xeb, 0xe3, 0xc9, 0xf1, 0x4f, 0x98, 0x35, 0x2c, 0x1a, 0x56, 0x0d, 0x9b,
    0x86, 0x5d, 0xc3, 0xa1, 0xe1, 0xd4, 0x70, 0x61, 0x18, 0x9b, 0x86, 0x2a, 0x27, 0x54, 0x4e, 0xa8,
    0x9c, 0x50, 0x39, 0xa1, 0x72, 0x42, 0xe5, 0x84, 0xca, 0x09, 0x95, 0x13, 0x2a, 0x27, 0xab, 0x9c,
    0xac, 0x72, 0xb2, 0xca, 0xc9, 0x2a, 0x27, 0xab, 0x9c, 0xac, 0x72, 0xb2, 0xca, 0xc9, 0x2a, 0x27,
    0xab, 0x9c, 0xac, 0x72, 0x8a, 0xca, 0x29, 0x2a, 0xa7, 0xa8, 0x9c, 0xa2, 0x72, 0x8a, 0xca, 0x29,
    0x2a, 0xa7, 0xa8, 0x9c, 0xa2, 0x72, 0x8a, 0xca, 0x29, 0x2a, 0xa7, 0xaa, 0x9c, 0xaa, 0x72, 0xaa,
    0xca, 0xa9, 0x2a, 0xa7, 0xaa, 0x9c, 0xaa, 0x72, 0xaa, 0xca, 0xa9, 0x2a, 0xa7, 0xaa, 0x9c, 0xaa,
    0x72, 0x9a, 0xca, 0x69, 0x2a, 0xa7, 0xa9, 0x9c, 0xa6, 0x72, 0x9a, 0xca, 0x69, 0x2a, 0xa7, 0xa9,
    0x9c, 0xa6, 0x72, 0x9a, 0xca, 0x69, 0x2a, 0xa7, 0xab, 0x9c, 0xae, 0x72, 0xba, 0xca, 0xe9, 0x2a,
    0xa7, 0xab, 0x9c, 0xae, 0x72, 0xba, 0xca, 0xe9, 0x2a, 0xa7, 0xab, 0x9c, 0xae, 0x72, 0x86, 0xca,
    0x19, 0x2a, 0x67, 0xa8, 0x9c, 0xa1, 0x72, 0x86, 0xca, 0x19, 0x2a, 0x67, 0xa8, 0x9c, 0xa1, 0x72,
    0x86, 0xca, 0x19, 0x2a, 0x67, 0xaa, 0x9c, 0xa9, 0x72, 0xa6, 0xca, 0x99, 0x2a, 0x67, 0xaa, 0x9c,
    0xa9, 0x72, 0xa6, 0xca, 0x99, 0x2a, 0x67, 0xaa, 0x9c, 0xa9, 0x72, 0x96, 0xca, 0x59, 0x2a, 0x67,
    0xa9, 0x9c, 0xa5, 0x72, 0x96, 0xca, 0x59, 0x2a, 0x67, 0xa9, 0x9c, 0xa5, 0x72, 0x96, 0xca, 0x59,
    0x28, 0x27, 0xb6, 0x4d, 0xc3, 0xd0, 0x30, 0x6b, 0x58, 0x34, 0xac, 0x1a, 0x36, 0x0d, 0xbb, 0x86,
    0x43, 0xc3, 0xa9, 0xa1, 0xca, 0xd1, 0x0f, 0x39, 0xf4, 0x43, 0x0e, 0xfd, 0x90, 0x43, 0x3f, 0xe4,
    0xd0, 0x0f, 0x39, 0xf4, 0x43, 0x0e, 0xfd, 0x90, 0x43, 0x3f, 0xe4, 0xd0, 0x0f, 0x39, 0xf4, 0x43,
    0x8e, 0xff, 0x7c, 0xc8, 0x3f, 0xcc, 0xc4, 0xaf, 0x1d, 0xb8, 0x1a, 0x00, 0x00};

// Bytes that compress, but not to nothing: a few kinds of runs and noise.
std::string Content(size_t size) {
  std::string content(size, '\0');
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    // The state moves on at every index, also where a letter is stored, and unsigned overflow
    // wraps by definition. A byte therefore depends on its index alone: equal sizes give equal
    // content, and a shorter content is the start of a longer one.
    state = state * 1103515245u + 12345u;
    // Runs of 700 bytes alternate: 0 to 699 repeat the alphabet (index 26 is 'a' again), 700 to
    // 1399 take the top byte of the state, and 1400 starts letters again, with 'w' since 1400 % 26
    // is 22.
    content[i] =
        (i / 700) % 2 == 0 ? static_cast<char>('a' + i % 26) : static_cast<char>(state >> 24);
  }
  return content;
}

std::vector<unsigned char> Gzip(const std::string& text) {
  return GzipBytes(std::vector<unsigned char>(text.begin(), text.end()));
}

class GunzipTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test early, so an armed fault cannot reach the next
  // test.
  void TearDown() override { platform::faults::Reset(); }

  // Where the progress that GunzipFile reports goes.
  ProgressCallback Recorder() {
    // Only the last report is kept. The callback holds a pointer to the fixture, so it must not be
    // used after the test.
    return [this](uint32_t thousandths) { phaseProgress_ = thousandths; };
  }

  // The path is the same on every call, so a test has one source at a time and a new one takes the
  // place of the last.
  std::string Source(const std::vector<unsigned char>& bytes) {
    std::string path = dir_ / "CompressedBinary.bin";
    WriteBytes(path, bytes);
    return path;
  }

  std::string Target() const { return dir_ / "CombinedBinary.bin"; }

  TempDir dir_;
  uint32_t phaseProgress_ = 0;
};

TEST_F(GunzipTest, StreamWrittenByGnuGzipDecompressesByteForByte) {
  std::vector<unsigned char> stream(std::begin(kGnuGzipSample), std::end(kGnuGzipSample));
  platform::OsError error;
  ASSERT_EQ(GunzipFile(Source(stream), Target(), &error), PackageRead::kGood) << error.Describe();
  EXPECT_EQ(ReadFile(Target()), SampleText());
}

TEST_F(GunzipTest, WholeStreamsOfEverySizeDecompressWithProgressAgainstTotalBytes) {
  // Sizes around the 1024-byte reads: none, a part, exact multiples (the
  // last full read is followed by one that delivers nothing), and many.
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{3072}, size_t{70001}}) {
    SCOPED_TRACE(size);
    std::string content = Content(size);
    // A value that no correct report gives. The empty content must therefore get a report of 0,
    // and not merely leave the field untouched.
    phaseProgress_ = 999999;
    platform::OsError error;
    // The uncompressed size is handed over as the total, so the last report comes to size * 1000 /
    // size = 1000. With size 0 there is no total to divide by, and 0 is expected.
    ASSERT_EQ(GunzipFile(Source(Gzip(content)), Target(), &error, size, Recorder()),
              PackageRead::kGood)
        << error.Describe();
    EXPECT_EQ(ReadFile(Target()), content);
    EXPECT_EQ(phaseProgress_, size == 0 ? 0u : 1000u);
  }
}

TEST_F(GunzipTest, ProgressIsZeroWithoutTotalAndUnclampedAboveIt) {
  // Progress is delivered bytes * 1000 / total: 10000 bytes against 4000 give 2500, and against
  // 30000 give 333.
  std::string content = Content(10000);
  std::string source = Source(Gzip(content));
  struct Case {
    uint64_t totalBytes;
    uint32_t progress;
  } cases[] = {
      {0, 0},        // the table's own decompression: nothing known yet
      {4000, 2500},  // 12 bytes of header per file are not in the total
      {30000, 333},  // truncated toward zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totalBytes);
    // One source serves all the cases, so GunzipFile has to leave it in place. The error pointer
    // may be null.
    ASSERT_EQ(GunzipFile(source, Target(), nullptr, c.totalBytes, Recorder()), PackageRead::kGood);
    EXPECT_EQ(phaseProgress_, c.progress);
  }
}

TEST_F(GunzipTest, DamagedCutEmptyForeignAndTrailedInputsAreDamagedWithZlibsReason) {
  std::string content = Content(50000);
  std::vector<unsigned char> good = Gzip(content);
  // XOR with a nonzero value always changes the byte. A gzip stream ends in four bytes of CRC-32
  // and four of length, low byte first, so size - 8 hits the check value and size - 2 the length:
  // 50000 is 0x0000C350, and its third byte turns from 0x00 to 0x55.
  auto flipped = [&](size_t at) {
    std::vector<unsigned char> bytes = good;
    bytes[at] ^= 0x55;
    return bytes;
  };
  // An argument of {0} is a tail of one zero byte. The good stream is copied first, so the cases
  // do not affect each other.
  auto followedBy = [&](std::vector<unsigned char> tail) {
    std::vector<unsigned char> bytes = good;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* detail;  // part of the expected reason; empty: any
    // False where the data or its trailer was altered: a changed data byte can decode to wrong
    // output before the fault is noticed.
    bool keepsPrefix;    // what was delivered is the start of the content
  } cases[] = {
      {"flipped byte in the data", flipped(good.size() / 2), "", false},
      {"flipped check value", flipped(good.size() - 8), "incorrect data check", false},
      {"flipped length", flipped(good.size() - 2), "incorrect length check", false},
      {"cut in the data",
       {good.begin(), good.begin() + good.size() / 2},
       "unexpected end of file",
       true},
      {"cut in the trailer", {good.begin(), good.end() - 3}, "unexpected end of file", true},
      {"header only", {good.begin(), good.begin() + 10}, "unexpected end of file", true},
      {"empty file", {}, "empty", true},
      {"not gzip at all", {'p', 'l', 'a', 'i', 'n'}, "incorrect header check", true},
      // zlib's own file reader would take both of these as more of the same.
      {"a byte after the stream", followedBy({0}), "after the end of the gzip stream", true},
      {"a second stream", followedBy(Gzip("more")), "after the end of the gzip stream", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::OsError error;
    EXPECT_EQ(GunzipFile(Source(c.bytes), Target(), &error), PackageRead::kDamaged);
    EXPECT_EQ(error.operation, "decompress");
    // An empty detail is found at position 0 of any string, so those cases pass whatever the
    // reason says.
    EXPECT_NE(error.detail.find(c.detail), std::string::npos) << error.Describe();
    // What was delivered before the fault stays in the target.
    EXPECT_TRUE(FileExists(Target()));
    if (c.keepsPrefix) {
      std::string delivered = ReadFile(Target());
      // Nothing delivered also passes, as the empty string is a prefix. Output longer than the
      // content fails, because substr stops at the content's end.
      EXPECT_EQ(delivered, content.substr(0, delivered.size()));
    }
  }
}

TEST_F(GunzipTest, MissingSourceMakesNoTargetAndUncreatableTargetFails) {
  platform::OsError error;
  EXPECT_EQ(GunzipFile(dir_ / "missing.bin", Target(), &error), PackageRead::kFailed);
  EXPECT_EQ(error.operation, "open");
  EXPECT_EQ(error.path, dir_ / "missing.bin");
  EXPECT_FALSE(FileExists(Target()));

  // The source is good here, so the missing folder of the target is the only thing that can fail.
  std::string source = Source(Gzip("data"));
  EXPECT_EQ(GunzipFile(source, dir_ / "no-such-folder/out.bin", &error), PackageRead::kFailed);
  EXPECT_EQ(error.operation, "create");
  // The code differs between systems, so it is only required to be set.
  EXPECT_NE(error.code, 0);
}

TEST_F(GunzipTest, FailedWriteIsAFailureWithTheOsError) {
  constexpr int kDiskFull = 28;
  // Written before the fault is armed, so that the failing write is one of GunzipFile's own.
  std::string source = Source(Gzip(Content(5 * 1024 * 1024)));
  // The first write goes to the stream's buffer; a full disk shows itself
  // on one of them, here the first.
  platform::faults::FailAt(platform::faults::Op::kWrite, 1, kDiskFull, true);
  platform::OsError error;
  EXPECT_EQ(GunzipFile(source, Target(), &error), PackageRead::kFailed);
  EXPECT_EQ(error.operation, "write");
  // A failed write names the target, not the source, and passes on the injected code unchanged.
  EXPECT_EQ(error.path, Target());
  EXPECT_EQ(error.code, kDiskFull);
}

}  // namespace
