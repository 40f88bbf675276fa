/*
 * Checks how gzip streams held as resources in an executable are found and decompressed, either in
 * one call that feeds a sink or piece by piece through a reader with its own decompressing thread.
 * The cases build a package on disk, look a resource up in it and read through the reference, so
 * the package must outlive the reader. With the piecewise reader, a piece of size zero ends the
 * loop whether the stream was whole or damaged, and End tells which.
 */
#include "package/resource_gzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "package/gzip_writer.h"
#include "package/package_resources.h"
#include "package/resource_payload.h"
#include "platform/resources.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::CompressibleContent;
using testing_support::PackageResources;
using testing_support::ScopedPackage;
using testing_support::TempDir;
using Bytes = std::vector<unsigned char>;

Bytes Gzip(const std::string& text) {
  return GzipBytes(Bytes(text.begin(), text.end()));
}

class ResourceGzipTest : public ::testing::Test {
 protected:
  // An executable whose table resource is `table` and payload resource
  // `payload`, both as they stand; the lookups read it while it lives.
  void Carry(const Bytes& table, const Bytes& payload) {
    // Assignment alone would construct the new package before destroying the old one, so the old
    // destructor would run last. The counter names the files updater0, updater1 and so on.
    package_.reset();
    PackageResources resources;
    resources.table = table;
    resources.payload = payload;
    package_ =
        std::make_unique<ScopedPackage>(dir_ / ("updater" + std::to_string(count_++)), resources);
  }

  platform::ResourceRef Payload() {
    platform::ResourceRef ref;
    platform::OsError error;
    // ASSERT_EQ cannot be used in a function that returns a value, so after a failed lookup the
    // test goes on with whatever the reference holds.
    EXPECT_EQ(LocatePackageResource(kPayloadResourceId, kPayloadResourceType, &ref, &error),
              PackageRead::kGood)
        << error.Describe();
    return ref;
  }

  TempDir dir_;
  int count_ = 0;
  // Declared after dir_ and so destroyed first, while the folder holding its executable still
  // exists.
  std::unique_ptr<ScopedPackage> package_;
};

TEST_F(ResourceGzipTest, FindsResourcesByLowerCaseTypeNameAndRefusesMissingOrEmptyOnes) {
  Carry(Gzip("table"), Bytes());
  platform::ResourceRef ref;
  platform::OsError error;
  EXPECT_EQ(
      LocatePackageResource(kFileStructureResourceId, kFileStructureResourceType, &ref, &error),
      PackageRead::kGood);
  // Id and type must match together: the second case pairs an id that exists with another
  // resource's type. Both results are kDamaged, and only the detail text tells them apart.
  struct Case {
    int id;
    const char* type;
    const char* detail;
  } cases[] = {
      {kPayloadResourceId, kPayloadResourceType, "the resource is empty"},
      {kFileStructureResourceId, kPayloadResourceType, "no such resource"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(LocatePackageResource(c.id, c.type, &ref, &error), PackageRead::kDamaged);
    EXPECT_EQ(error.operation, "find resource");
    EXPECT_EQ(error.path, ResourceName(c.id, c.type));
    EXPECT_NE(error.detail.find(c.detail), std::string::npos) << error.Describe();
  }
}

// More than the 1 MiB pieces in which the Linux reader takes a resource
// from the executable file, and more than the payload reader's blocks
// hold at once, so that its decompressing thread must wait for the reader.
TEST_F(ResourceGzipTest, DecodesResourcesLargerThanOneReadWhereTheyLie) {
  const std::string content = CompressibleContent(5 * 1024 * 1024 + 4321);
  const Bytes stream = Gzip(content);
  // The compressed size is what counts for reading in pieces. Content that shrank too well would
  // let the case pass without a second read.
  ASSERT_GT(stream.size(), 2u * 1024 * 1024);
  Carry(Gzip("table"), stream);

  std::string plain;
  platform::OsError error;
  EXPECT_EQ(DecodeResource(
                Payload(), "payload",
                [&](const unsigned char* data, size_t size) {
                  plain.append(reinterpret_cast<const char*>(data), size);
                  return true;
                },
                &error),
            PackageRead::kGood)
      << error.Describe();
  EXPECT_TRUE(plain == content);

  std::vector<uint32_t> progress;
  ResourcePayload payload(Payload(), "payload", content.size(),
                          [&](uint32_t thousandths) { progress.push_back(thousandths); });
  std::string taken;
  size_t most = 1;
  for (;;) {
    PayloadSource::Piece piece = payload.Next(most);
    if (piece.size == 0)
      break;
    taken.append(reinterpret_cast<const char*>(piece.data), piece.size);
    // Requests run 1, 4, 13, 40, 121 and so on, never above 100003, so piece ends do not settle
    // into a fixed step. The added 1 keeps a request from being zero.
    most = most * 3 % 100003 + 1;
  }
  EXPECT_EQ(payload.End(&error), PackageRead::kGood) << error.Describe();
  EXPECT_TRUE(taken == content);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1000u);
}

TEST_F(ResourceGzipTest, ThePayloadsReaderProvesTheStreamAndCanStopEarly) {
  const std::string content = CompressibleContent(3 * 1024 * 1024);
  const Bytes good = Gzip(content);
  Bytes badCheck = good;
  // A gzip stream ends with a four-byte CRC-32 and a four-byte length, so the sixth byte from the
  // end lies in the CRC. The compressed data itself stays intact.
  badCheck[good.size() - 6] ^= 0x10;
  Bytes cut(good.begin(), good.end() - 100);
  Bytes trailed = good;
  trailed.push_back(0);
  struct Case {
    const char* what;
    Bytes stream;
    const char* detail;
  } cases[] = {
      {"a damaged check value", badCheck, "incorrect data check"},
      {"a stream cut short", cut, "unexpected end of file"},
      {"a byte after the stream", trailed, "after the end of the gzip stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Carry(Gzip("table"), c.stream);
    // Lives inside the loop body, so it is destroyed before the next Carry replaces the package it
    // reads from.
    ResourcePayload payload(Payload(), "payload", 0, nullptr);
    std::string taken;
    for (PayloadSource::Piece piece = payload.Next(65536); piece.size != 0;
         piece = payload.Next(65536)) {
      taken.append(reinterpret_cast<const char*>(piece.data), piece.size);
    }
    platform::OsError error;
    EXPECT_EQ(payload.End(&error), PackageRead::kDamaged);
    EXPECT_EQ(error.operation, "decompress");
    EXPECT_NE(error.detail.find(c.detail), std::string::npos) << error.Describe();
    // Pieces handed out before the damage was noticed must still be a true prefix. Surplus bytes
    // fail too, since substr stops at the end of the content.
    EXPECT_TRUE(taken == content.substr(0, taken.size()));
  }

  // A reader that stops after one piece of a payload far larger than the
  // blocks between the threads: the decompression stops with it.
  Carry(Gzip("table"), good);
  auto early = std::make_unique<ResourcePayload>(Payload(), "payload", 0, nullptr);
  EXPECT_NE(early->Next(10).size, 0u);
  // End is never called here, so destruction alone has to finish the thread; if it could not, the
  // test would hang.
  early.reset();
}

}  // namespace
