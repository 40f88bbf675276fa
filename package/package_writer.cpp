#include "package/package_writer.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "package/file_table.h"
#include "package/folder_walk.h"
#include "package/gzip_writer.h"
#include "package/payload_format.h"
#include "package/table_proof.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/tool_files.h"

namespace {

constexpr size_t kCopyChunk = 256 * 1024;
constexpr size_t kReadBuffer = 64 * 1024;

void CountItems(const std::vector<SourceItem>& items, PackageTotals* totals,
                std::vector<const SourceItem*>* files) {
  for (const SourceItem& item : items) {
    if (item.item.isDirectory) {
      ++totals->folders;
      CountItems(item.children, totals, files);
    } else {
      ++totals->files;
      totals->contentBytes += item.item.size;
      files->push_back(&item);
    }
  }
}

// Removes the partial outputs of a failed run.
void RemoveFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!path.empty())
      std::remove(path.c_str());
  }
}

bool WriteSettingsFile(platform::FileStream out, const std::string& path,
                       const std::vector<unsigned char>& record, platform::OsError* error) {
  bool written = out.Write(record.data(), record.size());
  if (!out.Close() || !written) {
    platform::StoreError(error, platform::MakeOsError("write", path, out.Error()));
    return false;
  }
  return true;
}

// Streams one file's content into the payload: exactly the size that the
// table records, so that a file changed since the walk is noticed instead of
// putting the payload out of step with the table.
bool CopyFileContent(const SourceItem& file, GzipWriter* payload, std::vector<char>* buffer,
                     uint64_t* done, uint64_t total, const PackProgress& progress,
                     platform::OsError* error) {
  // A FIFO put in a file's place since the walk is refused, not waited on.
  platform::FileStream in;
  if (!platform::OpenInputFile(file.sourcePath, &in, error))
    return false;
  // A buffer given before the first read spares the system's call that
  // would ask the file's block size to choose one, once for every file.
  in.SetBufferSize(kReadBuffer);
  uint64_t remaining = file.item.size;
  while (remaining > 0) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(remaining, buffer->size()));
    size_t got = in.Read(buffer->data(), step);
    if (in.Failed()) {
      platform::StoreError(error, platform::MakeOsError("read", file.sourcePath, in.Error()));
      return false;
    }
    if (got == 0) {
      platform::StoreError(error, platform::MakeTextError("read", file.sourcePath,
                                                          "the file became shorter while it "
                                                          "was packed"));
      return false;
    }
    if (!payload->Write(buffer->data(), got, error))
      return false;
    remaining -= got;
    *done += got;
    if (progress)
      progress(*done, total);
  }
  char extra;
  if (in.Read(&extra, 1) != 0) {
    platform::StoreError(error, platform::MakeTextError("read", file.sourcePath,
                                                        "the file grew while it was packed"));
    return false;
  }
  return true;
}

}  // namespace

bool WritePackage(const std::string& folder, const UpdateSettings& settings,
                  const PackageOutputPaths& outputs, PackageTotals* totals,
                  platform::OsError* error, const PackProgress& progress) {
  PackageTotals localTotals;
  if (totals == nullptr)
    totals = &localTotals;
  *totals = PackageTotals();

  // Everything that can be refused is refused before any output exists.
  std::vector<unsigned char> record = EncodeSettingsRecord(settings, error);
  if (record.empty())
    return false;
  std::vector<SourceItem> topLevel;
  if (!ScanPackageFolder(folder, &topLevel, error))
    return false;
  std::vector<const SourceItem*> files;
  CountItems(topLevel, totals, &files);
  std::vector<FileRecord> records = LayOutFileTable(ToTableItems(topLevel));
  if (records.size() > 0xFFFFFFFFull) {
    platform::StoreError(error, platform::MakeTextError("pack", folder,
                                                        "it holds more entries than an update "
                                                        "package can number"));
    return false;
  }
  std::vector<unsigned char> table = EncodeFileTable(records);
  // The updater proves the table before it trusts it; a table it would
  // refuse is not written. Its resources may go into either updater, so the
  // nesting is held to the smaller of the two systems' limits.
  platform::OsError fault;
  if (!ProveFileTree(BuildFileTree(table.data(), table.size()),
                     std::min(kDeepestFolderOnWindows, kDeepestFolderOnLinux), &fault)) {
    platform::StoreError(error, platform::MakeTextError("pack", folder, fault.Describe()));
    return false;
  }

  // Each output is written into a file made new beside it, under a name no
  // one can plant a link at beforehand, and renamed into place once all
  // three are complete.
  std::vector<std::string> parts(3);
  std::string& settingsPart = parts[0];
  std::string& tablePart = parts[1];
  std::string& payloadPart = parts[2];
  platform::FileStream settingsOut;
  platform::FileStream tableFile;
  platform::FileStream payloadFile;
  GzipWriter tableOut;
  GzipWriter payloadOut;
  // Windows removes no file that is still open.
  auto fail = [&]() {
    settingsOut.Close();
    tableFile.Close();
    payloadFile.Close();
    tableOut.Close(nullptr);
    payloadOut.Close(nullptr);
    RemoveFiles(parts);
    return false;
  };
  if (!platform::CreateFileBeside(outputs.settingsPath, &settingsPart, &settingsOut, error) ||
      !platform::CreateFileBeside(outputs.tablePath, &tablePart, &tableFile, error) ||
      !platform::CreateFileBeside(outputs.payloadPath, &payloadPart, &payloadFile, error)) {
    return fail();
  }

  if (!WriteSettingsFile(std::move(settingsOut), settingsPart, record, error))
    return fail();

  if (!tableOut.Open(std::move(tableFile), tablePart, error) ||
      !tableOut.Write(table.data(), table.size(), error) || !tableOut.Close(error)) {
    return fail();
  }
  totals->tableGzipBytes = tableOut.CompressedBytes();

  // The payload entries follow the file records in table order, which is
  // the order in which the walk listed the files.
  if (!payloadOut.Open(std::move(payloadFile), payloadPart, error))
    return fail();
  std::vector<char> buffer(kCopyChunk);
  uint64_t done = 0;
  size_t next = 0;
  for (const FileRecord& fileRecord : records) {
    if (fileRecord.isDirectory != 0)
      continue;
    const SourceItem& file = *files[next++];
    PayloadEntryHeader header;
    header.nodeId = static_cast<uint32_t>(fileRecord.id);
    header.size = fileRecord.size;
    unsigned char headerBytes[kPayloadEntryHeaderSize];
    EncodePayloadEntryHeader(header, headerBytes);
    if (!payloadOut.Write(headerBytes, sizeof headerBytes, error) ||
        !CopyFileContent(file, &payloadOut, &buffer, &done, totals->contentBytes, progress,
                         error)) {
      return fail();
    }
    totals->payloadBytes += kPayloadEntryHeaderSize + fileRecord.size;
  }
  if (!payloadOut.Close(error))
    return fail();
  totals->payloadGzipBytes = payloadOut.CompressedBytes();

  const std::pair<const std::string*, const std::string*> moves[] = {
      {&settingsPart, &outputs.settingsPath},
      {&tablePart, &outputs.tablePath},
      {&payloadPart, &outputs.payloadPath}};
  for (const auto& move : moves) {
    if (!platform::MoveFileOver(*move.first, *move.second)) {
      platform::StoreError(error,
                           platform::MakeOsError("rename to '" + *move.second + "'", *move.first));
      return fail();
    }
  }
  return true;
}
