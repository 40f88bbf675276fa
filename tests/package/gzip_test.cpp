#include "package/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "package/gzip_inflater.h"
#include "package/gzip_writer.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::CompressibleContent;
using testing_support::TempDir;
using testing_support::WriteBytes;

// The 120 lines that kGnuGzipSample holds.
std::string SampleText() {
  std::string text;
  char line[80];
  for (int i = 1; i <= 120; ++i) {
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

std::vector<unsigned char> Gzip(const std::string& text) {
  return GzipBytes(std::vector<unsigned char>(text.begin(), text.end()));
}

struct Decoded {
  PackageRead read = PackageRead::kGood;
  platform::OsError error;
  std::string output;
};

// Decodes `stream` handed over in pieces of `piece` bytes (0: whole) the way
// the updater reads its resources, with the check left to the reader when
// `byReader`, as the payload's reader does.
Decoded DecodeInPieces(const std::vector<unsigned char>& stream, size_t piece, bool byReader,
                       GzipDecoder::Engine engine) {
  Decoded result;
  GzipDecoder decoder("stream",
                      byReader ? GzipDecoder::Check::kByReader : GzipDecoder::Check::kHere, engine);
  GzipCheck check;
  unsigned char out[777];
  size_t at = 0;
  while (at < stream.size()) {
    const size_t size = piece == 0 ? stream.size() : std::min(piece, stream.size() - at);
    decoder.Give(stream.data() + at, size);
    at += size;
    while (!decoder.NeedsInput()) {
      size_t produced = 0;
      result.read = decoder.Decode(out, sizeof out, &produced, &result.error);
      check.Add(out, produced);
      result.output.append(reinterpret_cast<const char*>(out), produced);
      if (result.read != PackageRead::kGood)
        return result;
    }
  }
  result.read = decoder.Finish(&result.error);
  if (result.read == PackageRead::kGood)
    result.read = check.Prove(decoder, "stream", &result.error);
  return result;
}

class GzipTest : public ::testing::Test {
 protected:
  std::string Source(const std::vector<unsigned char>& bytes) {
    std::string path = dir_ / "stream.gz";
    WriteBytes(path, bytes);
    return path;
  }

  // The whole file through InflateGzip.
  Decoded InflateFile(const std::vector<unsigned char>& stream) {
    Decoded result;
    std::string path = Source(stream);
    result.read = InflateGzip(
        path, 0, stream.size(),
        [&](const unsigned char* data, size_t size) {
          result.output.append(reinterpret_cast<const char*>(data), size);
          return true;
        },
        &result.error);
    return result;
  }

  TempDir dir_;
};

// Each way of reading a stream: the file reader, and the decoder fed in
// small and odd pieces, checking itself or leaving the check to its reader,
// with the fastest engine on this machine and with zlib's, which must give
// the same answers.
struct Reading {
  const char* label;
  size_t piece;
  bool byReader;
  GzipDecoder::Engine engine;
};
constexpr GzipDecoder::Engine kFastest = GzipDecoder::Engine::kFastest;
constexpr GzipDecoder::Engine kZlib = GzipDecoder::Engine::kZlib;
const Reading kReadings[] = {{"whole, checked here", 0, false, kFastest},
                             {"in 1-byte pieces, checked here", 1, false, kFastest},
                             {"in 1-byte pieces, checked by the reader", 1, true, kFastest},
                             {"in 4099-byte pieces, checked by the reader", 4099, true, kFastest},
                             {"whole, checked here by zlib", 0, false, kZlib},
                             {"in 1-byte pieces, checked by zlib's reader", 1, true, kZlib},
                             {"in 4099-byte pieces, checked here by zlib", 4099, false, kZlib}};

#ifndef _WIN32
// The Linux build is tested with the faster engine installed, so that the
// readings above compare the two.
TEST(GzipEngines, TheFasterEngineIsInstalledWhereTheTestsRun) {
  EXPECT_NE(MakeFastInflater(true), nullptr)
      << "libisal2 is missing: scripts/install-deps.sh installs it";
}
#endif

TEST_F(GzipTest, StreamsOfEverySizeAndGnuGzipsOwnDecodeByteForByteHoweverTheyAreRead) {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> streams = {
      {SampleText(),
       std::vector<unsigned char>(std::begin(kGnuGzipSample), std::end(kGnuGzipSample))}};
  // Sizes around the reads: none, a part, exact multiples, and many; the last
  // is cut into four blocks compressed side by side.
  for (size_t size : {size_t{0}, size_t{1}, size_t{1024}, size_t{70001}, size_t{1600003}})
    streams.emplace_back(CompressibleContent(size), Gzip(CompressibleContent(size)));
  // A header with every optional part: extra field, name, comment and its
  // own check.
  const std::string content = CompressibleContent(3000);
  const std::vector<unsigned char> plain = Gzip(content);
  std::vector<unsigned char> full(plain.begin(), plain.begin() + 10);
  full[3] = 0x1e;
  for (unsigned char byte : std::string("\x03\x00xyzname.txt\0a comment\0", 24))
    full.push_back(byte);
  const uint32_t headerCrc = static_cast<uint32_t>(crc32(0, full.data(), full.size()));
  full.push_back(static_cast<unsigned char>(headerCrc & 0xff));
  full.push_back(static_cast<unsigned char>(headerCrc >> 8));
  full.insert(full.end(), plain.begin() + 10, plain.end());
  streams.emplace_back(content, full);
  for (const auto& [content, stream] : streams) {
    SCOPED_TRACE(content.size());
    Decoded file = InflateFile(stream);
    EXPECT_EQ(file.read, PackageRead::kGood) << file.error.Describe();
    EXPECT_TRUE(file.output == content);
    for (const Reading& reading : kReadings) {
      SCOPED_TRACE(reading.label);
      Decoded decoded = DecodeInPieces(stream, reading.piece, reading.byReader, reading.engine);
      EXPECT_EQ(decoded.read, PackageRead::kGood) << decoded.error.Describe();
      EXPECT_TRUE(decoded.output == content);
    }
  }
}

TEST_F(GzipTest, DamagedCutEmptyForeignAndTrailedInputsAreDamagedWithZlibsReason) {
  std::string content = CompressibleContent(50000);
  std::vector<unsigned char> good = Gzip(content);
  auto flipped = [&](size_t at) {
    std::vector<unsigned char> bytes = good;
    bytes[at] ^= 0x55;
    return bytes;
  };
  auto withHeaderByte = [&](size_t at, unsigned char value) {
    std::vector<unsigned char> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  auto followedBy = [&](std::vector<unsigned char> tail) {
    std::vector<unsigned char> bytes = good;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* detail;  // part of the expected reason; empty: any
    bool keepsPrefix;    // what was delivered is the start of the content
  } cases[] = {
      {"flipped byte in the data", flipped(good.size() / 2), "", false},
      {"flipped check value", flipped(good.size() - 8), "incorrect data check", true},
      {"flipped length", flipped(good.size() - 2), "incorrect length check", true},
      {"cut in the data",
       {good.begin(), good.begin() + good.size() / 2},
       "unexpected end of file",
       true},
      {"cut in the trailer", {good.begin(), good.end() - 3}, "unexpected end of file", true},
      {"header only", {good.begin(), good.begin() + 10}, "unexpected end of file", true},
      {"empty", {}, "empty", true},
      {"not gzip at all", {'p', 'l', 'a', 'i', 'n'}, "incorrect header check", true},
      {"another method than deflate", withHeaderByte(2, 7), "unknown compression method", true},
      {"a reserved header flag", withHeaderByte(3, 0x20), "unknown header flags set", true},
      // zlib's own file reader would take both of these as more of the same.
      {"a byte after the stream", followedBy({0}), "after the end of the gzip stream", true},
      {"a second stream", followedBy(Gzip("more")), "after the end of the gzip stream", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded file = InflateFile(c.bytes);
    EXPECT_EQ(file.read, PackageRead::kDamaged);
    EXPECT_EQ(file.error.operation, "decompress");
    EXPECT_NE(file.error.detail.find(c.detail), std::string::npos) << file.error.Describe();
    for (const Reading& reading : kReadings) {
      SCOPED_TRACE(reading.label);
      Decoded decoded = DecodeInPieces(c.bytes, reading.piece, reading.byReader, reading.engine);
      EXPECT_EQ(decoded.read, PackageRead::kDamaged);
      EXPECT_EQ(decoded.error.operation, "decompress");
      EXPECT_NE(decoded.error.detail.find(c.detail), std::string::npos) << decoded.error.Describe();
      if (c.keepsPrefix) {
        EXPECT_TRUE(decoded.output == content.substr(0, decoded.output.size()));
      }
    }
  }
}

// The reader never sees the header, so a header with a check of its own is
// checked by the decoder, also when the data's check is left to the reader.
TEST_F(GzipTest, AHeadersOwnCheckIsProvenByTheDecoder) {
  std::vector<unsigned char> plain = Gzip("content behind a checked header");
  // FHCRC: the low 16 bits of the CRC-32 of the header, after the header.
  std::vector<unsigned char> checked(plain.begin(), plain.begin() + 10);
  checked[3] |= 0x02;
  const uint32_t crc = static_cast<uint32_t>(crc32(0, checked.data(), 10));
  checked.push_back(static_cast<unsigned char>(crc & 0xff));
  checked.push_back(static_cast<unsigned char>(crc >> 8));
  checked.insert(checked.end(), plain.begin() + 10, plain.end());
  std::vector<unsigned char> damaged = checked;
  damaged[10] ^= 0x01;
  for (const Reading& reading : kReadings) {
    SCOPED_TRACE(reading.label);
    Decoded good = DecodeInPieces(checked, reading.piece, reading.byReader, reading.engine);
    EXPECT_EQ(good.read, PackageRead::kGood) << good.error.Describe();
    EXPECT_EQ(good.output, "content behind a checked header");
    Decoded bad = DecodeInPieces(damaged, reading.piece, reading.byReader, reading.engine);
    EXPECT_EQ(bad.read, PackageRead::kDamaged);
    EXPECT_NE(bad.error.detail.find("header crc"), std::string::npos) << bad.error.Describe();
  }
}

TEST_F(GzipTest, TheSameContentGivesTheSameStreamOnAnyNumberOfCoresWrittenInAnyPieces) {
  // Several blocks, the last one short, mixing text with bytes that do not
  // compress, so that the blocks differ in how long they take.
  std::string content = CompressibleContent(1300000);
  for (uint32_t i = 0; i < 900000; ++i)
    content.push_back(static_cast<char>((i * 2654435761u) >> 24));
  const std::vector<unsigned char> bytes(content.begin(), content.end());
  const std::vector<unsigned char> alone = GzipBytes(bytes, 1);
  ASSERT_FALSE(alone.empty());
  EXPECT_TRUE(GzipBytes(bytes, 4) == alone);
  for (size_t piece : {size_t{1}, size_t{7777}, bytes.size()}) {
    SCOPED_TRACE(piece);
    const std::string path = dir_ / ("pieces-" + std::to_string(piece) + ".gz");
    GzipWriter writer(3);
    platform::OsError error;
    ASSERT_TRUE(writer.Open(path, &error)) << error.Describe();
    for (size_t at = 0; at < bytes.size(); at += piece)
      ASSERT_TRUE(writer.Write(bytes.data() + at, std::min(piece, bytes.size() - at), &error));
    ASSERT_TRUE(writer.Close(&error)) << error.Describe();
    const std::string written = testing_support::ReadFile(path);
    EXPECT_TRUE(std::vector<unsigned char>(written.begin(), written.end()) == alone);
    EXPECT_EQ(writer.CompressedBytes(), written.size());
  }
#ifdef _WIN32
  GTEST_SKIP() << "GNU gzip is tried on Linux";
#else
  // One stream, as GNU gzip reads it.
  const std::string path = dir_ / "alone.gz";
  WriteBytes(path, alone);
  WriteBytes(path + ".plain", bytes);
  const testing_support::CommandResult gunzip =
      testing_support::RunCommand("gzip -dc '" + path + "' | cmp - '" + path + ".plain' 2>&1");
  EXPECT_EQ(gunzip.status, 0) << gunzip.output;
#endif
}

TEST_F(GzipTest, AMissingFileOrASinkThatStopsIsAFailure) {
  platform::OsError error;
  const auto keep = [](const unsigned char*, size_t) { return true; };
  EXPECT_EQ(InflateGzip(dir_ / "missing.bin", 0, 10, keep, &error), PackageRead::kFailed);
  EXPECT_EQ(error.operation, "open");
  EXPECT_EQ(error.path, dir_ / "missing.bin");

  std::vector<unsigned char> stream = Gzip(CompressibleContent(5000));
  const auto stop = [](const unsigned char*, size_t) { return false; };
  EXPECT_EQ(InflateGzip(Source(stream), 0, stream.size(), stop, &error), PackageRead::kFailed);
}

}  // namespace
