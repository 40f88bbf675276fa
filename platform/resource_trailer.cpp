#include "platform/resource_trailer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/os_error.h"

namespace platform {
namespace {

constexpr char kMagic[8] = {'Q', 'M', 'R', 'S', 'R', 'C', '1', '\n'};
constexpr uint32_t kVersion = 1;
constexpr size_t kFooterSize = 40;
constexpr size_t kEntryFixedSize = 24;
constexpr size_t kMaxTypeLength = 255;

uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Get64(const unsigned char* p) {
  return static_cast<uint64_t>(Get32(p)) | static_cast<uint64_t>(Get32(p + 4)) << 32;
}
void Put32(std::vector<unsigned char>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}
void Put64(std::vector<unsigned char>* out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

bool ParseTrailer(std::ifstream& in, uint64_t fileSize, TrailerDirectory* directory) {
  if (fileSize < kFooterSize)
    return false;
  unsigned char footer[kFooterSize];
  in.seekg(static_cast<std::streamoff>(fileSize - kFooterSize));
  if (!in.read(reinterpret_cast<char*>(footer), kFooterSize))
    return false;
  if (std::memcmp(footer + 32, kMagic, sizeof kMagic) != 0)
    return false;
  uint64_t stubSize = Get64(footer);
  uint64_t directoryOffset = Get64(footer + 8);
  uint32_t directorySize = Get32(footer + 16);
  uint32_t entryCount = Get32(footer + 20);
  uint32_t crc = Get32(footer + 24);
  if (Get32(footer + 28) != kVersion)
    return false;
  if (directoryOffset > fileSize - kFooterSize)
    return false;
  if (directorySize != fileSize - kFooterSize - directoryOffset)
    return false;
  if (stubSize > directoryOffset)
    return false;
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
    if (directorySize - at < kEntryFixedSize)
      return false;
    TrailerEntry entry;
    entry.id = Get32(&bytes[at]);
    uint32_t typeLength = Get32(&bytes[at + 4]);
    entry.offset = Get64(&bytes[at + 8]);
    entry.size = Get64(&bytes[at + 16]);
    at += kEntryFixedSize;
    if (typeLength == 0 || typeLength > kMaxTypeLength || directorySize - at < typeLength) {
      return false;
    }
    entry.type.assign(reinterpret_cast<const char*>(&bytes[at]), typeLength);
    at += typeLength;
    if (entry.offset < stubSize || entry.offset > directoryOffset ||
        entry.size > directoryOffset - entry.offset) {
      return false;
    }
    entries.push_back(std::move(entry));
  }
  if (at != directorySize)
    return false;
  directory->stubSize = stubSize;
  directory->entries = std::move(entries);
  return true;
}

}  // namespace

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
                          const std::vector<TrailerResource>& resources, std::string* error) {
  std::ifstream stub;
  std::ofstream out;
  // Streams are closed before the temporary file goes: Windows does not
  // delete or rename a file that is still open.
  auto fail = [&](const std::string& message, const std::string& temporary) {
    if (error != nullptr)
      *error = message;
    stub.close();
    if (out.is_open())
      out.close();
    if (!temporary.empty())
      std::remove(temporary.c_str());
    return false;
  };
  for (const TrailerResource& resource : resources) {
    if (resource.type.empty() || resource.type.size() > kMaxTypeLength) {
      return fail("resource type name must be 1 to 255 bytes: '" + resource.type + "'", "");
    }
  }
  TrailerDirectory existing;
  ReadResourceTrailer(stubPath, &existing);  // no trailer: stubSize is the whole file
  stub.open(stubPath, std::ios::binary);
  if (!stub)
    return fail("cannot open '" + stubPath + "'", "");

  std::string temporary = outputPath + ".tmp";
  out.open(temporary, std::ios::binary | std::ios::trunc);
  if (!out)
    return fail("cannot create '" + temporary + "'", "");

  std::vector<char> buffer(1 << 20);
  auto copy = [&](std::istream& in, uint64_t count) {
    while (count > 0) {
      size_t step = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
      if (!in.read(buffer.data(), static_cast<std::streamsize>(step)))
        return false;
      if (!out.write(buffer.data(), static_cast<std::streamsize>(step)))
        return false;
      count -= step;
    }
    return true;
  };
  if (!copy(stub, existing.stubSize)) {
    return fail("cannot copy '" + stubPath + "' to '" + temporary + "'", temporary);
  }

  std::vector<unsigned char> directory;
  uint64_t offset = existing.stubSize;
  for (const TrailerResource& resource : resources) {
    uint64_t size = 0;
    if (!resource.sourcePath.empty()) {
      std::ifstream source(resource.sourcePath, std::ios::binary);
      if (!source)
        return fail("cannot open '" + resource.sourcePath + "'", temporary);
      source.seekg(0, std::ios::end);
      size = static_cast<uint64_t>(source.tellg());
      source.seekg(0);
      if (!copy(source, size)) {
        return fail("cannot copy '" + resource.sourcePath + "' into '" + temporary + "'",
                    temporary);
      }
    } else {
      size = resource.bytes.size();
      if (!out.write(reinterpret_cast<const char*>(resource.bytes.data()),
                     static_cast<std::streamsize>(size))) {
        return fail("cannot write '" + temporary + "'", temporary);
      }
    }
    Put32(&directory, resource.id);
    Put32(&directory, static_cast<uint32_t>(resource.type.size()));
    Put64(&directory, offset);
    Put64(&directory, size);
    directory.insert(directory.end(), resource.type.begin(), resource.type.end());
    offset += size;
  }
  std::vector<unsigned char> footer;
  Put64(&footer, existing.stubSize);
  Put64(&footer, offset);
  Put32(&footer, static_cast<uint32_t>(directory.size()));
  Put32(&footer, static_cast<uint32_t>(resources.size()));
  Put32(&footer,
        static_cast<uint32_t>(crc32(0L, directory.data(), static_cast<uInt>(directory.size()))));
  Put32(&footer, kVersion);
  footer.insert(footer.end(), kMagic, kMagic + sizeof kMagic);
  out.write(reinterpret_cast<const char*>(directory.data()),
            static_cast<std::streamsize>(directory.size()));
  out.write(reinterpret_cast<const char*>(footer.data()),
            static_cast<std::streamsize>(footer.size()));
  out.close();
  if (!out)
    return fail("cannot write '" + temporary + "'", temporary);
  // The output may be the stub itself (stamping in place).
  stub.close();

  std::error_code ignored;
  std::filesystem::permissions(temporary, std::filesystem::status(stubPath, ignored).permissions(),
                               ignored);
  // Replacing an existing output: std::filesystem::rename does not replace a
  // file on Windows.
  if (!MoveFileOver(temporary, outputPath)) {
    return fail(
        "cannot rename '" + temporary + "' to '" + outputPath + "': " + OsErrorText(LastOsError()),
        temporary);
  }
  return true;
}

}  // namespace platform
