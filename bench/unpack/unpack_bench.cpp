// Unpacking a package, measured: decompressing the payload to a file, and
// the whole road from the two compressed resources to a staged tree. The
// reference tools run beside it from run.sh.
//
//   unpack_bench generate DIR large|small   content folder and package in DIR
//   unpack_bench gunzip SOURCE TARGET       one GunzipFile call
//   unpack_bench unpack DIR WORK            table and payload of DIR into WORK
//
// The timed modes print "seconds peak-kilobytes" on one line.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/bench_content.h"
#include "package/file_tree.h"
#include "package/gunzip.h"
#include "package/package_writer.h"
#include "package/payload_extract.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path.h"
#include "status/progress.h"

namespace {

const std::string kSep = platform::kPathSeparatorText;

using bench::Random;
using bench::WriteContent;

void MakeFolder(const std::string& path) {
  if (!platform::CreateFolder(path) && platform::GetPathKind(path) != platform::PathKind::kFolder) {
    std::fprintf(stderr, "cannot create folder %s\n", path.c_str());
    std::exit(1);
  }
}

// "large": about 300 MB in 2,000 files, 6 of them holding 200 MB.
// "small": about 50 MB in 20,000 files in 1,200 folders.
void GenerateContent(const std::string& root, bool large) {
  Random random{large ? 0x1234567u : 0x7654321u};
  MakeFolder(root);
  const int folders = large ? 60 : 1200;
  const int files = large ? 2000 : 20000;
  std::vector<std::string> folderPaths;
  for (int i = 0; i < folders; ++i) {
    // Three levels: every tenth folder holds the next nine.
    std::string parent = i % 10 == 0 ? root : folderPaths[static_cast<size_t>(i - i % 10)];
    std::string path = parent + kSep + "folder" + std::to_string(i);
    MakeFolder(path);
    folderPaths.push_back(path);
  }
  for (int i = 0; i < files; ++i) {
    std::string folder = folderPaths[static_cast<size_t>(random.Below(folderPaths.size()))];
    uint64_t size;
    if (large && i < 6) {
      size = 200ull * 1000 * 1000 / 6 + random.Below(1000);
    } else if (large) {
      size = 1000 + random.Below(100 * 1000);  // 100 MB in the other 1,994
    } else {
      size = random.Below(5000);  // 50 MB in 20,000, empty ones included
    }
    WriteContent(folder + kSep + "file" + std::to_string(i) + ".dat", size, random);
  }
}

int Generate(const std::string& dir, const std::string& kind) {
  MakeFolder(dir);
  GenerateContent(dir + kSep + "content", kind == "large");
  UpdateSettings settings;
  settings.title = "benchmark";
  PackageOutputPaths outputs{dir + kSep + "settings.bin", dir + kSep + "table.gz",
                             dir + kSep + "payload.gz"};
  PackageTotals totals;
  platform::OsError error;
  if (!WritePackage(dir + kSep + "content", settings, outputs, &totals, &error)) {
    std::fprintf(stderr, "%s\n", error.Describe().c_str());
    return 1;
  }
  std::printf("%llu files, %llu folders, %.1f MB content, %.1f MB compressed payload\n",
              static_cast<unsigned long long>(totals.files),
              static_cast<unsigned long long>(totals.folders), totals.contentBytes / 1e6,
              totals.payloadGzipBytes / 1e6);
  return 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Where progress goes, as the worker's goes into the status block.
std::atomic<uint32_t> shownProgress{0};

void ShowProgress(uint32_t thousandths) {
  shownProgress.store(thousandths, std::memory_order_relaxed);
}

bool Gunzip(const std::string& source, const std::string& target, uint64_t expectedBytes) {
  platform::OsError error;
  if (GunzipFile(source, target, &error, expectedBytes, ShowProgress) == PackageRead::kGood)
    return true;
  std::fprintf(stderr, "%s\n", error.Describe().c_str());
  return false;
}

// What the update worker does from its phase 2 to its phase 6.
int Unpack(const std::string& dir, const std::string& work) {
  auto start = std::chrono::steady_clock::now();
  std::string staging = work + kSep;
  std::string table = staging + "FileStructure.bin";
  std::string payload = staging + "CombinedBinary.bin";
  if (!Gunzip(dir + kSep + "table.gz", table, 0))
    return 1;
  FileTree tree = ReadFileTree(table, ShowProgress);
  if (!Gunzip(dir + kSep + "payload.gz", payload, tree.totalBytes))
    return 1;
  double gunzipped = Seconds(start);

  platform::FileStream stream;
  if (!stream.Open(payload, "rb"))
    return 1;
  stream.SetBufferSize(256 * 1024);
  StepProgress steps(tree.ProgressStep(), ShowProgress);
  ExtractResult result = ExtractPayload(tree.First(), staging, stream, &steps);
  stream.Close();
  FreeFileTree(tree);
  double total = Seconds(start);
  if (!result.Succeeded()) {
    std::fprintf(stderr, "extraction failed: %s\n", result.failure.Describe().c_str());
    return 1;
  }
  std::printf("%.3f %ld %.3f\n", total, PeakKilobytes(), gunzipped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "generate")
    return Generate(args[1], args[2]);
  if (args.size() == 3 && args[0] == "gunzip") {
    auto start = std::chrono::steady_clock::now();
    if (!Gunzip(args[1], args[2], 0))
      return 1;
    std::printf("%.3f %ld\n", Seconds(start), PeakKilobytes());
    return 0;
  }
  if (args.size() == 3 && args[0] == "unpack")
    return Unpack(args[1], args[2]);
  std::fprintf(stderr,
               "usage: unpack_bench generate DIR large|small\n"
               "       unpack_bench gunzip SOURCE TARGET\n"
               "       unpack_bench unpack DIR WORK\n");
  return 2;
}
