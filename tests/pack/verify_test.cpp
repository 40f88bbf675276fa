/*
 * Tests the package check by its verdict and its fault text. A small package is built in memory,
 * damaged in one chosen way, compressed, written as separate files into a temporary folder, and
 * then located and verified there. Damage done before compression reaches the checks on records
 * and entries, while damage done after it breaks the compressed stream itself. Expected faults are
 * matched as substrings of the description, so rewording a message in the verifier means changing
 * the cases here.
 */
#include <gtest/gtest.h>

#include <functional>

#include "package/package_writer.h"
#include "package/payload_format.h"
#include "package/table_proof.h"
#include "platform/byte_order.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "tools/pack/package_reader.h"

namespace {

using testing_support::PackageParts;
using testing_support::PackageResources;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Bytes = std::vector<unsigned char>;

// Top level ".", "..", folder A (".", "..", f, g), then h.
PackageParts SampleParts() {
  testing_support::PackageDescription description;
  // The contents are 10, 6 and 3000 bytes long. The cases below rely on these sizes, for example
  // the one that expects "size 6, the table says 5" for A/g.
  description.files = {{"A/f", "first file"}, {"A/g", "second"}, {"h", std::string(3000, 'h')}};
  return testing_support::BuildPackageParts(description);
}

// Writes the resources as `build` writes them into a folder and verifies.
bool Verify(const TempDir& dir, const PackageResources& resources, platform::OsError* fault) {
  // A resource that is not set leaves no file behind, which is how a package without a payload is
  // made. The folder must therefore be new for each call, or a file from an earlier call would
  // stand in for the absent one.
  if (resources.settings)
    WriteBytes(dir / pack::kSettingsFileName, *resources.settings);
  if (resources.table)
    WriteBytes(dir / pack::kTableFileName, *resources.table);
  if (resources.payload)
    WriteBytes(dir / pack::kPayloadFileName, *resources.payload);
  pack::PackageLocation location;
  // Locating can fail before anything is verified. Both steps report through the same fault, so a
  // caller need not know which of them refused the package.
  if (!pack::LocatePackage(dir.path(), &location, fault))
    return false;
  pack::PackageContents contents;
  return pack::VerifyPackage(location, &contents, fault);
}

// The undamaged sample has to pass, which shows that the refusals in the next test come from the
// damage and not from the sample.
TEST(VerifyPackage, AcceptsAnIntactPackage) {
  TempDir dir;
  platform::OsError fault;
  EXPECT_TRUE(Verify(dir, testing_support::CompressParts(SampleParts()), &fault))
      << fault.Describe();
}

TEST(VerifyPackage, NamesTheFirstFault) {
  // Damage done to the pieces before they are compressed, or to the
  // compressed resources; the fault text that verify must give.
  struct Case {
    const char* label;
    // Either function may be null, which leaves that stage undamaged.
    std::function<void(PackageParts*)> damageParts;
    std::function<void(PackageResources*)> damageResources;
    const char* fault;
  };
  // Gives the offset of a payload entry by stepping over the ones before it, reading each content
  // size at byte 8 of its header. For index 2 that is two headers plus 10 + 6 bytes. The sizes
  // come from the payload itself, so offsets must be taken before the entries are moved or
  // overwritten.
  auto entryAt = [](const PackageParts& parts, int index) {
    size_t at = 0;
    for (int i = 0; i < index; ++i)
      at += kPayloadEntryHeaderSize + platform::LoadU32(&parts.payload[at + 8]);
    return at;
  };
  // Counts from the end because a gzip stream closes with four bytes of CRC-32 and then four bytes
  // of length: 6 from the end falls in the checksum, 2 in the length. XOR with a nonzero value
  // changes the byte whatever it held.
  auto flip = [](Bytes* bytes, size_t fromEnd) { (*bytes)[bytes->size() - fromEnd] ^= 0x55; };
  // Record indexes follow the sample's table: 0 and 1 are the top level's "." and "..", 2 is A, 3
  // and 4 are A's own "." and "..", 5 is f, 6 is g and 7 is h. Payload entries exist for files
  // only, so entries 0, 1 and 2 belong to records 5, 6 and 7.
  const Case cases[] = {
      {"payload check value", nullptr, [&](PackageResources* r) { flip(&*r->payload, 6); },
       "payload: incorrect data check"},
      {"payload length", nullptr, [&](PackageResources* r) { flip(&*r->payload, 2); },
       "payload: incorrect length check"},
      {"payload cut short", nullptr,
       [](PackageResources* r) { r->payload->resize(r->payload->size() / 2); },
       "payload: unexpected end"},
      {"table damaged", nullptr, [&](PackageResources* r) { flip(&*r->table, 6); },
       "file-structure table: incorrect data check"},
      {"no payload", nullptr, [](PackageResources* r) { r->payload.reset(); }, "no payload"},
      {"entries trade places",
       [&](PackageParts* p) {
         // Both offsets are taken while the payload is still intact.
         size_t second = entryAt(*p, 1), third = entryAt(*p, 2);
         Bytes first(p->payload.begin(), p->payload.begin() + second);
         Bytes swapped(p->payload.begin() + second, p->payload.begin() + third);
         swapped.insert(swapped.end(), first.begin(), first.end());
         // The two entries together keep their length, so the copy fills exactly the bytes before
         // the third entry and h stays where it was.
         std::copy(swapped.begin(), swapped.end(), p->payload.begin());
       },
       nullptr, "payload entry of table record 5 ('A/f'): node id 6, expected 5"},
      {"bad magic",
       [&](PackageParts* p) { platform::StoreU32(&p->payload[entryAt(*p, 2)], 18457); }, nullptr,
       "payload entry of table record 7 ('h'): magic 18457"},
      {"size differs from the table", [&](PackageParts* p) { p->records[6].size = 5; }, nullptr,
       "payload entry of table record 6 ('A/g'): size 6, the table says 5"},
      {"bytes after the last entry", [](PackageParts* p) { p->payload.push_back(0); }, nullptr,
       "payload: bytes after the last entry"},
      {"payload ends before an entry", [&](PackageParts* p) { p->payload.resize(entryAt(*p, 2)); },
       nullptr, "payload: ends before the entry of table record 7 ('h')"},
      {"unsafe name", [](PackageParts* p) { p->records[7].name = "..\\evil.dll"; }, nullptr,
       "table record 7 ('..\\evil.dll'): the updater refuses this name"},
      {"id is not the index", [](PackageParts* p) { p->records[5].id = 9; }, nullptr,
       "table record 5 ('A/f'): id 9, expected its index 5"},
      {"no '.' first in a folder", [](PackageParts* p) { p->records[3].name = "x"; }, nullptr,
       "table record 3 ('A/x'): expected '.'"},
      {"broken sibling chain", [](PackageParts* p) { p->records[2].nextSiblingId = 5; }, nullptr,
       "table record 2 ('A'): next sibling id 5 does not name the record after the entry (7)"},
      {"records after the last top-level entry",
       [](PackageParts* p) { p->records[7].nextSiblingId = -1, p->records[2].nextSiblingId = -1; },
       nullptr, "table record 7 ('h'): follows the last top-level entry"},
      {"a second entry of one name, as Windows compares names",
       [](PackageParts* p) { p->records[6].name = "F"; }, nullptr,
       "table record 6 ('A/F'): an earlier entry of its folder has the same name"},
      {"the same in another script",
       [](PackageParts* p) { p->records[5].name = "ωμέγα", p->records[6].name = "ΩΜΈΓΑ"; }, nullptr,
       "table record 6 ('A/ΩΜΈΓΑ'): an earlier entry of its folder has the same name"},
      {"a top-level entry named like the staging folder",
       [](PackageParts* p) { p->records[7].name = "tempupdate"; }, nullptr,
       "table record 7 ('tempupdate'): the updater stages its package in a folder of this name"},
      {"the staging folder's name reached through a folder named root",
       [](PackageParts* p) { p->records[2].name = "root", p->records[6].name = "TEMPUPDATE"; },
       nullptr, "table record 6 ('root/TEMPUPDATE'): the updater stages its package"},
      {"a folder that holds nothing, not even '.'",
       [](PackageParts* p) { p->records[2].firstChildId = -1; }, nullptr,
       "table record 2 ('A'): first child id must name the next record"},
      {"settings too short", [](PackageParts* p) { p->settings.pop_back(); }, nullptr,
       "settings record: 7699 bytes, expected 7700"},
      {"title without its end",
       [](PackageParts* p) { std::fill(p->settings.begin() + 16, p->settings.begin() + 272, 'T'); },
       nullptr, "settings record: the title runs past its field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    PackageParts parts = SampleParts();
    if (c.damageParts)
      c.damageParts(&parts);
    // Compressing after the damage gives the stream check values that match the damaged bytes, so
    // decompression succeeds and the fault comes from the content.
    PackageResources resources = testing_support::CompressParts(parts);
    if (c.damageResources)
      c.damageResources(&resources);
    platform::OsError fault;
    EXPECT_FALSE(Verify(dir, resources, &fault));
    EXPECT_NE(fault.Describe().find(c.fault), std::string::npos) << fault.Describe();
  }
}

TEST(VerifyPackage, RefusesFoldersNestedDeeperThanPathsReach) {
  // Resources in a folder may go into a Linux updater, whose paths end
  // after 4095 bytes: one level more than those can hold is refused.
  std::string deep;
  // The "<=" makes one folder more than the limit. Each "d/" takes two bytes, so the 2047 levels
  // named in the fault plus the one-byte file name come to 4095 bytes, and one more level no
  // longer fits.
  for (size_t level = 0; level <= kDeepestFolderOnLinux; ++level)
    deep += "d/";
  testing_support::PackageDescription description;
  description.files = {{deep + "f", "x"}};
  TempDir dir;
  platform::OsError fault;
  EXPECT_FALSE(
      Verify(dir, testing_support::CompressParts(testing_support::BuildPackageParts(description)),
             &fault));
  EXPECT_NE(fault.Describe().find("folders nest deeper than the 2047 levels"), std::string::npos)
      << fault.Describe();
}

TEST(VerifyPackage, ChecksTheTableHeaderAndRecordBoundaries) {
  const struct {
    const char* label;
    // Works on the encoded table, where the format tag is at byte 0 and the record count at byte
    // 4. The header-only case also sets the count to 0, since a count of 8 would disagree with the
    // empty table.
    std::function<void(Bytes*)> damage;
    const char* fault;
  } cases[] = {
      {"format tag", [](Bytes* t) { platform::StoreU32(t->data(), 988); },
       "format tag 988, expected 987 or 986"},
      {"record count", [](Bytes* t) { platform::StoreU32(t->data() + 4, 9); },
       "the header counts 9 records, the table holds 8"},
      {"cut record", [](Bytes* t) { t->resize(t->size() - 1); }, "ends inside a record"},
      {"header only",
       [](Bytes* t) { t->resize(kFileTableHeaderSize), platform::StoreU32(t->data() + 4, 0); },
       "the table ends where a '.' record belongs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    PackageParts parts = SampleParts();
    Bytes table = parts.TableBytes();
    c.damage(&table);
    platform::OsError fault;
    // The damaged table is passed in place of the one the parts would encode, while settings and
    // payload stay intact.
    EXPECT_FALSE(Verify(dir, testing_support::CompressParts(parts, table), &fault));
    EXPECT_NE(fault.Describe().find(c.fault), std::string::npos) << fault.Describe();
  }
}

}  // namespace
