// Where the time of making many small files goes, and whether more writer
// threads hide it: the staging of a package of small files, without the
// decompression. Builds for both systems, so that the Windows build can be
// measured under Wine beside the Linux one.
//
//   files_bench WAY DIR FILES FOLDERS BYTES THREADS
//
// makes DIR (which must not exist) with FOLDERS folders below it and FILES
// files of BYTES bytes spread over them, each folder made once, the folders
// dealt out to THREADS writer threads in turn. WAY is "handle" (files made
// relative to an open handle of their folder, as the extraction makes them)
// or "path" (each file opened by its full path through a buffered stream, as
// the extraction made them before). Prints one line: the wall seconds, then
// the seconds that all threads together spent making folders, creating,
// writing and closing files.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "platform/path.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds spent in each kind of call, summed over all threads.
struct Spent {
  std::atomic<int64_t> folders{0};
  std::atomic<int64_t> creates{0};
  std::atomic<int64_t> writes{0};
  std::atomic<int64_t> closes{0};
};

int64_t Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "files_bench: %s failed (%d)\n", what.c_str(), platform::LastOsError());
  std::exit(1);
}

// Creates, writes and closes one file, the time of each call going to
// `spent`.
template <typename File, typename Create>
void MakeFile(const std::string& name, const std::vector<char>& content, const Create& create,
              Spent& spent) {
  File out;
  Clock::time_point start = Clock::now();
  if (!create(&out))
    Die("create " + name);
  spent.creates += Since(start);
  start = Clock::now();
  if (!out.Write(content.data(), content.size()))
    Die("write " + name);
  spent.writes += Since(start);
  start = Clock::now();
  if (!out.Close())
    Die("close " + name);
  spent.closes += Since(start);
}

struct Job {
  bool byHandle = true;
  std::string dir;
  uint64_t files = 0;
  uint64_t folders = 0;
  std::vector<char> content;
};

// The files of folder `folder`: every FOLDERS-th file, starting at its own
// number.
void WriteFolder(const Job& job, const platform::FolderHandle& top, uint64_t folder, Spent& spent) {
  const std::string name = "folder" + std::to_string(folder);
  Clock::time_point start = Clock::now();
  platform::FolderHandle handle;
  if (!top.MakeFolder(name))
    Die("make folder " + name);
  if (job.byHandle && !top.OpenFolder(name, &handle))
    Die("open folder " + name);
  spent.folders += Since(start);
  const std::string path =
      job.dir + platform::kPathSeparatorText + name + platform::kPathSeparatorText;
  for (uint64_t file = folder; file < job.files; file += job.folders) {
    const std::string fileName = "file" + std::to_string(file) + ".dat";
    if (job.byHandle) {
      MakeFile<platform::OutputFile>(
          fileName, job.content,
          [&](platform::OutputFile* out) { return handle.CreateNewFile(fileName, out); }, spent);
    } else {
      MakeFile<platform::FileStream>(
          fileName, job.content,
          [&](platform::FileStream* out) { return out->Open(path + fileName, "wb"); }, spent);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 6 || (args[0] != "handle" && args[0] != "path")) {
    std::fprintf(stderr, "usage: files_bench handle|path DIR FILES FOLDERS BYTES THREADS\n");
    return 2;
  }
  Job job;
  job.byHandle = args[0] == "handle";
  job.dir = args[1];
  job.files = std::stoull(args[2]);
  job.folders = std::stoull(args[3]);
  job.content.assign(std::stoull(args[4]), 'x');
  const uint64_t threads = std::stoull(args[5]);
  if (job.folders == 0 || threads == 0) {
    std::fprintf(stderr, "files_bench: FOLDERS and THREADS must be at least 1\n");
    return 2;
  }

  const Clock::time_point start = Clock::now();
  if (!platform::CreateFolder(job.dir))
    Die("make folder " + job.dir);
  platform::FolderHandle top;
  if (!top.Open(job.dir))
    Die("open folder " + job.dir);
  Spent spent;
  std::vector<std::thread> writers;
  for (uint64_t t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      for (uint64_t folder = t; folder < job.folders; folder += threads)
        WriteFolder(job, top, folder, spent);
    });
  }
  for (std::thread& writer : writers)
    writer.join();
  const double seconds = static_cast<double>(Since(start)) / 1e9;
  std::printf("%.3f %.3f %.3f %.3f %.3f\n", seconds, static_cast<double>(spent.folders) / 1e9,
              static_cast<double>(spent.creates) / 1e9, static_cast<double>(spent.writes) / 1e9,
              static_cast<double>(spent.closes) / 1e9);
  return 0;
}
