#include "package/package_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "package/file_table.h"
#include "package/folder_walk.h"
#include "package/gzip_writer.h"
#include "package/payload_format.h"
#include "package/table_proof.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/tool_files.h"

namespace {

constexpr size_t kCopyChunk = 256 * 1024;

void CountItems(const std::vector<SourceItem>& items, PackageTotals* totals) {
  for (const SourceItem& item : items) {
    if (item.item.isDirectory) {
      ++totals->folders;
      CountItems(item.children, totals);
    } else {
      ++totals->files;
      totals->contentBytes += item.item.size;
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

// A file that the walk found and whose content waits to be packed.
struct PendingFile {
  std::string path;
  uint32_t size = 0;
  uint32_t id = 0;
};

// Hands the files from the walk to the thread that packs their content, in
// the order in which the walk found them.
class FileQueue {
 public:
  void Add(PendingFile file) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_)
      return;
    files_.push_back(std::move(file));
    if (waiting_)
      changed_.notify_one();
  }
  // The walk has found every file, holding `total` bytes of content.
  void End(uint64_t total) {
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    total_ = total;
    changed_.notify_one();
  }
  // No more files are packed: the walk or the packing has failed.
  void Stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    files_.clear();
    changed_.notify_one();
  }
  bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // Waits for files and takes all that wait, in order; false once there
  // are no more. `total` receives the bytes of all files once the walk has
  // ended, and 0 before.
  bool Take(std::deque<PendingFile>* files, uint64_t* total) {
    std::unique_lock<std::mutex> hold(lock_);
    while (files_.empty() && !ended_ && !stopped_) {
      waiting_ = true;
      changed_.wait(hold);
      waiting_ = false;
    }
    files->swap(files_);
    *total = ended_ ? total_ : 0;
    return !files->empty() && !stopped_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<PendingFile> files_;
  bool waiting_ = false;
  bool ended_ = false;
  std::atomic<bool> stopped_{false};
  uint64_t total_ = 0;
};

// Streams one file's content into the payload: exactly the size that the
// table records, so that a file changed since the walk is noticed instead of
// putting the payload out of step with the table.
bool CopyFileContent(const PendingFile& file, GzipWriter* payload, std::vector<char>* buffer,
                     uint64_t* done, platform::OsError* error) {
  platform::InputFile in;
  if (!in.Open(file.path, error))
    return false;
  uint64_t remaining = file.size;
  for (;;) {
    // Asking for one byte more than is left shows the end of the file in
    // the same call, as a short read of a regular file ends there: a small
    // file takes one read, not a second to find its end.
    const size_t step = static_cast<size_t>(std::min<uint64_t>(remaining + 1, buffer->size()));
    size_t got = 0;
    if (!in.Read(buffer->data(), step, &got)) {
      platform::StoreError(error, platform::MakeOsError("read", file.path));
      return false;
    }
    if (got > remaining) {
      platform::StoreError(
          error, platform::MakeTextError("read", file.path, "the file grew while it was packed"));
      return false;
    }
    if (got == 0) {
      if (remaining == 0)
        return true;
      platform::StoreError(error, platform::MakeTextError("read", file.path,
                                                          "the file became shorter while it "
                                                          "was packed"));
      return false;
    }
    if (!payload->Write(buffer->data(), got, error))
      return false;
    remaining -= got;
    *done += got;
    if (remaining == 0 && got < step)
      return true;
  }
}

// Packs the files into the payload on a thread of its own while the walk
// goes on finding them, so that reading and compressing start at once
// instead of after the walk: with many small files the walk alone takes a
// good part of the time.
class PayloadPacking {
 public:
  PayloadPacking(GzipWriter* payload, const PackProgress& progress)
      : payload_(payload), progress_(progress) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PayloadPacking() { Stop(); }
  PayloadPacking(const PayloadPacking&) = delete;
  PayloadPacking& operator=(const PayloadPacking&) = delete;

  FileQueue& Queue() { return queue_; }
  // Waits until every file is packed; false with `error` set if one failed.
  bool Wait(platform::OsError* error) {
    if (thread_.joinable())
      thread_.join();
    if (!failed_)
      return true;
    platform::StoreError(error, error_);
    return false;
  }
  // Ends the packing early, dropping what is not packed yet.
  void Stop() {
    queue_.Stop();
    if (thread_.joinable())
      thread_.join();
  }
  uint64_t PayloadBytes() const { return payloadBytes_; }

 private:
  void Run() {
    std::vector<char> buffer(kCopyChunk);
    std::deque<PendingFile> files;
    uint64_t done = 0;
    uint64_t total = 0;
    while (queue_.Take(&files, &total)) {
      for (const PendingFile& file : files) {
        if (queue_.Stopped())
          return;
        PayloadEntryHeader header;
        header.nodeId = file.id;
        header.size = file.size;
        unsigned char headerBytes[kPayloadEntryHeaderSize];
        EncodePayloadEntryHeader(header, headerBytes);
        if (!payload_->Write(headerBytes, sizeof headerBytes, &error_) ||
            !CopyFileContent(file, payload_, &buffer, &done, &error_)) {
          failed_ = true;
          queue_.Stop();
          return;
        }
        payloadBytes_ += kPayloadEntryHeaderSize + file.size;
        // The whole is known once the walk has ended; until then there is
        // nothing to measure the progress against.
        if (progress_ && total != 0)
          progress_(done, total);
      }
      files.clear();
    }
  }

  GzipWriter* payload_;
  const PackProgress& progress_;
  FileQueue queue_;
  platform::OsError error_;
  bool failed_ = false;
  uint64_t payloadBytes_ = 0;
  std::thread thread_;
};

}  // namespace

bool WritePackage(const std::string& folder, const UpdateSettings& settings,
                  const PackageOutputPaths& outputs, PackageTotals* totals,
                  platform::OsError* error, const PackProgress& progress) {
  PackageTotals localTotals;
  if (totals == nullptr)
    totals = &localTotals;
  *totals = PackageTotals();

  std::vector<unsigned char> record = EncodeSettingsRecord(settings, error);
  if (record.empty())
    return false;

  // Each output is written into a file made new beside it, under a name no
  // one can plant a link at beforehand, and renamed into place once all
  // three are complete; a refusal found on the way removes them.
  std::vector<std::string> parts(3);
  std::string& settingsPart = parts[0];
  std::string& tablePart = parts[1];
  std::string& payloadPart = parts[2];
  platform::FileStream settingsOut;
  platform::FileStream tableFile;
  platform::FileStream payloadFile;
  GzipWriter tableOut;
  GzipWriter payloadOut;
  std::unique_ptr<PayloadPacking> packing;
  // Windows removes no file that is still open.
  auto fail = [&]() {
    packing.reset();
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

  // The payload entries follow the file records in table order, which is
  // the order in which the walk finds the files: each is packed as soon as
  // it is found.
  if (!payloadOut.Open(std::move(payloadFile), payloadPart, error))
    return fail();
  packing = std::make_unique<PayloadPacking>(&payloadOut, progress);
  std::vector<std::pair<uint32_t, uint32_t>> packed;  // id and size, in payload order
  std::vector<SourceItem> topLevel;
  const bool walked =
      ScanPackageFolder(folder, &topLevel, error, [&](const SourceItem& file, uint32_t id) {
        packing->Queue().Add(PendingFile{file.sourcePath, file.item.size, id});
        packed.emplace_back(id, file.item.size);
      });
  if (!walked)
    return fail();
  CountItems(topLevel, totals);
  packing->Queue().End(totals->contentBytes);

  std::vector<FileRecord> records = LayOutFileTable(ToTableItems(topLevel));
  if (records.size() > 0xFFFFFFFFull) {
    platform::StoreError(error, platform::MakeTextError("pack", folder,
                                                        "it holds more entries than an update "
                                                        "package can number"));
    return fail();
  }
  std::vector<unsigned char> table = EncodeFileTable(records);
  // The updater proves the table before it trusts it; a table it would
  // refuse is not written. Its resources may go into either updater, so the
  // nesting is held to the smaller of the two systems' limits.
  platform::OsError fault;
  if (!ProveFileTree(BuildFileTree(table.data(), table.size()),
                     std::min(kDeepestFolderOnWindows, kDeepestFolderOnLinux), &fault)) {
    platform::StoreError(error, platform::MakeTextError("pack", folder, fault.Describe()));
    return fail();
  }
  // The payload was written with the ids the walk counted; they must be
  // those of the table's file records, or the updater would refuse it.
  size_t next = 0;
  bool inStep = true;
  for (const FileRecord& fileRecord : records) {
    if (fileRecord.isDirectory == 0) {
      inStep = inStep && next < packed.size() &&
               packed[next].first == static_cast<uint32_t>(fileRecord.id) &&
               packed[next].second == fileRecord.size;
      ++next;
    }
  }
  if (!inStep || next != packed.size()) {
    platform::StoreError(
        error, platform::MakeTextError("pack", folder,
                                       "the payload's entries are out of step with the table"));
    return fail();
  }
  if (!tableOut.Open(std::move(tableFile), tablePart, error) ||
      !tableOut.Write(table.data(), table.size(), error) || !tableOut.Close(error)) {
    return fail();
  }
  totals->tableGzipBytes = tableOut.CompressedBytes();

  if (!packing->Wait(error))
    return fail();
  totals->payloadBytes = packing->PayloadBytes();
  packing.reset();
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
