/*
 * Reads and writes files made of a stub, resource bytes, a directory describing them and a
 * fixed-size footer that locates the directory. Reading starts at the footer and accepts the
 * directory only if its sizes, checksum and offsets agree. Writing copies the stub without any
 * earlier trailer, appends the resources while collecting their directory entries, and moves the
 * finished temporary file over the output, which may therefore be the stub itself.
 */
#include "platform/resource_trailer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/byte_order.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/tool_files.h"

namespace platform {
namespace {

constexpr char kMagic[8] = {'Q', 'M', 'R', 'S', 'R', 'C', '1', '\n'};
constexpr uint32_t kVersion = 1;
// Stub size at 0, directory offset at 8, directory size at 16, entry count at 20, CRC-32 at 24,
// version at 28 and magic at 32. ParseTrailer and WriteResourceTrailer must agree on this layout.
constexpr size_t kFooterSize = 40;
// Id and type length (4 bytes each), then offset and size (8 each); the type name follows.
constexpr size_t kEntryFixedSize = 24;
constexpr size_t kMaxTypeLength = 255;

bool ParseTrailer(std::ifstream& in, uint64_t fileSize, TrailerDirectory* directory) {
  if (fileSize < kFooterSize)
    return false;
  unsigned char footer[kFooterSize];
  in.seekg(static_cast<std::streamoff>(fileSize - kFooterSize));
  if (!in.read(reinterpret_cast<char*>(footer), kFooterSize))
    return false;
  if (std::memcmp(footer + 32, kMagic, sizeof kMagic) != 0)
    return false;
  uint64_t stubSize = LoadU64(footer);
  uint64_t directoryOffset = LoadU64(footer + 8);
  uint32_t directorySize = LoadU32(footer + 16);
  uint32_t entryCount = LoadU32(footer + 20);
  uint32_t crc = LoadU32(footer + 24);
  if (LoadU32(footer + 28) != kVersion)
    return false;
  if (directoryOffset > fileSize - kFooterSize)
    return false;
  // The directory must end exactly where the footer begins: in a 1000-byte file with the directory
  // at 900, only a size of 60 passes. This also keeps the allocation below within the file's own
  // size.
  if (directorySize != fileSize - kFooterSize - directoryOffset)
    return false;
  if (stubSize > directoryOffset)
    return false;
  // Refuses a count the directory cannot hold: 60 bytes have room for at most 60 / 24 = 2 entries.
  if (entryCount > directorySize / kEntryFixedSize)
    return false;

  std::vector<unsigned char> bytes(directorySize);
  in.seekg(static_cast<std::streamoff>(directoryOffset));
  if (directorySize > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), directorySize)) {
    return false;
  }
  if (crc32(0L, bytes.data(), directorySize) != crc)
    return false;

  std::vector<TrailerEntry> entries;
  size_t at = 0;
  for (uint32_t i = 0; i < entryCount; ++i) {
    // `at` never passes directorySize, so this subtraction cannot wrap around.
    if (directorySize - at < kEntryFixedSize)
      return false;
    TrailerEntry entry;
    entry.id = LoadU32(&bytes[at]);
    uint32_t typeLength = LoadU32(&bytes[at + 4]);
    entry.offset = LoadU64(&bytes[at + 8]);
    entry.size = LoadU64(&bytes[at + 16]);
    at += kEntryFixedSize;
    if (typeLength == 0 || typeLength > kMaxTypeLength || directorySize - at < typeLength) {
      return false;
    }
    entry.type.assign(reinterpret_cast<const char*>(&bytes[at]), typeLength);
    at += typeLength;
    // The data must lie between the stub and the directory. The size is compared with the room
    // left, because offset + size could overflow for a damaged entry.
    if (entry.offset < stubSize || entry.offset > directoryOffset ||
        entry.size > directoryOffset - entry.offset) {
      return false;
    }
    entries.push_back(std::move(entry));
  }
  // Bytes left over after the last entry mean that the count and the directory disagree.
  if (at != directorySize)
    return false;
  // The result is stored only after every check has passed, so a refused trailer leaves nothing
  // half filled.
  directory->stubSize = stubSize;
  directory->entries = std::move(entries);
  return true;
}

}  // namespace

// On false, `directory` has no entries, and stubSize is the whole file's size, or 0 if the file
// could not be opened or measured.
bool ReadResourceTrailer(const std::string& path, TrailerDirectory* directory) {
  directory->entries.clear();
  directory->stubSize = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  if (end < 0)
    return false;
  uint64_t fileSize = static_cast<uint64_t>(end);
  directory->stubSize = fileSize;
  if (ParseTrailer(in, fileSize, directory))
    return true;
  directory->entries.clear();
  directory->stubSize = fileSize;
  return false;
}

bool WriteResourceTrailer(const std::string& stubPath, const std::string& outputPath,
                          const std::vector<TrailerResource>& resources, OsError* error) {
  // Checked before any file is created, with the same limits ParseTrailer applies, so that no
  // output is written that could not be read back.
  for (const TrailerResource& resource : resources) {
    if (resource.type.empty() || resource.type.size() > kMaxTypeLength) {
      StoreError(error, MakeTextError(
                            "stamp", outputPath,
                            "resource type name must be 1 to 255 bytes: '" + resource.type + "'"));
      return false;
    }
  }
  TrailerDirectory existing;
  ReadResourceTrailer(stubPath, &existing);  // no trailer: stubSize is the whole file
  FileStream stub;
  if (!OpenInputFile(stubPath, &stub, error))
    return false;
  // The output is written into a file made new beside it, which no link
  // planted in a shared folder can redirect, and renamed into place.
  std::string temporary;
  FileStream out;
  if (!CreateFileBeside(outputPath, &temporary, &out, error))
    return false;
  // Streams are closed before the temporary file goes: Windows does not
  // delete or rename a file that is still open.
  auto fail = [&](OsError failure) {
    StoreError(error, std::move(failure));
    stub.Close();
    out.Close();
    std::remove(temporary.c_str());
    return false;
  };

  std::vector<unsigned char> buffer(1 << 20);
  // Copies `count` bytes of `in` to the output; the failure, if any.
  auto copy = [&](FileStream& in, const std::string& inPath, uint64_t count) -> OsError {
    while (count > 0) {
      size_t step = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
      if (in.Read(buffer.data(), step) != step) {
        return in.Failed() ? MakeOsError("read", inPath, in.Error())
                           : MakeTextError("read", inPath, "the file ended early");
      }
      if (!out.Write(buffer.data(), step))
        return MakeOsError("write", temporary, out.Error());
      count -= step;
    }
    // An empty operation stands for success; the callers test for just that.
    return OsError();
  };
  // Only the stub part is copied, so stamping an already stamped file replaces its resources
  // instead of adding to them.
  OsError copied = copy(stub, stubPath, existing.stubSize);
  if (!copied.operation.empty())
    return fail(std::move(copied));

  std::vector<unsigned char> directory;
  // Where the next resource starts in the output. With a stub of 1000 bytes and resources of 300
  // and 50, the entries get 1000 and 1300, and the directory starts at 1350.
  uint64_t offset = existing.stubSize;
  for (const TrailerResource& resource : resources) {
    uint64_t size = 0;
    if (!resource.sourcePath.empty()) {
      FileStream source;
      OsError opening;
      if (!OpenInputFile(resource.sourcePath, &source, &opening))
        return fail(std::move(opening));
      std::error_code sizeError;
      // The size is fixed before copying: a source that shrinks meanwhile fails as ended early,
      // and bytes added to it later are left out.
      size = std::filesystem::file_size(resource.sourcePath, sizeError);
      if (sizeError)
        return fail(MakeOsError("read", resource.sourcePath, sizeError.value()));
      copied = copy(source, resource.sourcePath, size);
      if (!copied.operation.empty())
        return fail(std::move(copied));
    } else {
      size = resource.bytes.size();
      if (!out.Write(resource.bytes.data(), resource.bytes.size()))
        return fail(MakeOsError("write", temporary, out.Error()));
    }
    // The order and widths of these fields must match what ParseTrailer loads.
    AppendU32(&directory, resource.id);
    AppendU32(&directory, static_cast<uint32_t>(resource.type.size()));
    AppendU64(&directory, offset);
    AppendU64(&directory, size);
    directory.insert(directory.end(), resource.type.begin(), resource.type.end());
    offset += size;
  }
  std::vector<unsigned char> footer;
  AppendU64(&footer, existing.stubSize);
  // After the loop, offset is the end of the last resource, which is where the directory goes.
  AppendU64(&footer, offset);
  AppendU32(&footer, static_cast<uint32_t>(directory.size()));
  AppendU32(&footer, static_cast<uint32_t>(resources.size()));
  AppendU32(&footer, static_cast<uint32_t>(
                         crc32(0L, directory.data(), static_cast<uInt>(directory.size()))));
  AppendU32(&footer, kVersion);
  footer.insert(footer.end(), kMagic, kMagic + sizeof kMagic);
  if (!out.Write(directory.data(), directory.size()) || !out.Write(footer.data(), footer.size()))
    return fail(MakeOsError("write", temporary, out.Error()));
  // The output is as executable as the stub, set through its handle.
  OsError mode;
  if (!SetModeOf(out, ModeOf(stubPath), temporary, &mode))
    return fail(std::move(mode));
  // Closed before the rename, and checked, so that a file whose last bytes could not be written
  // never replaces the output.
  if (!out.Close())
    return fail(MakeOsError("write", temporary, out.Error()));
  // The output may be the stub itself (stamping in place).
  stub.Close();

  // Replacing an existing output: std::filesystem::rename does not replace a
  // file on Windows.
  if (!MoveFileOver(temporary, outputPath))
    return fail(MakeOsError("rename to '" + outputPath + "'", temporary));
  return true;
}

}  // namespace platform
