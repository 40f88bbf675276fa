// Decompressing a package's payload, measured: zlib's floor for what an
// update does, beside `gzip -dc`, which run.sh runs. The whole update is
// measured in bench/update.
//
//   unpack_bench generate DIR large|small   content folder and package in DIR
//   unpack_bench decompress SOURCE          SOURCE decompressed, the output
//                                           counted and dropped
//
// The timed mode prints "seconds peak-kilobytes" on one line.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/bench_content.h"
#include "package/gzip.h"
#include "package/package_writer.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path.h"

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

// The payload as the updater decompresses it, with the check value and
// length left to the reader as the updater's reading thread leaves them.
int Decompress(const std::string& source) {
  auto start = std::chrono::steady_clock::now();
  GzipDecoder decoder(source, GzipDecoder::Check::kByReader);
  GzipCheck check;
  platform::FileStream in;
  if (!in.Open(source, "rb")) {
    std::fprintf(stderr, "cannot open %s\n", source.c_str());
    return 1;
  }
  std::vector<unsigned char> input(1 << 20);
  std::vector<unsigned char> output(256 * 1024);
  platform::OsError error;
  PackageRead read = PackageRead::kGood;
  uint64_t total = 0;
  for (size_t got; read == PackageRead::kGood && (got = in.Read(input.data(), input.size())) > 0;) {
    decoder.Give(input.data(), got);
    while (read == PackageRead::kGood && !decoder.NeedsInput()) {
      size_t produced = 0;
      read = decoder.Decode(output.data(), output.size(), &produced, &error);
      check.Add(output.data(), produced);
      total += produced;
    }
  }
  if (read == PackageRead::kGood)
    read = decoder.Finish(&error);
  if (read == PackageRead::kGood)
    read = check.Prove(decoder, source, &error);
  if (read != PackageRead::kGood) {
    std::fprintf(stderr, "%s\n", error.Describe().c_str());
    return 1;
  }
  std::printf("%.3f %ld %llu\n", Seconds(start), PeakKilobytes(),
              static_cast<unsigned long long>(total));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "generate")
    return Generate(args[1], args[2]);
  if (args.size() == 2 && args[0] == "decompress")
    return Decompress(args[1]);
  std::fprintf(stderr,
               "usage: unpack_bench generate DIR large|small\n"
               "       unpack_bench decompress SOURCE\n");
  return 2;
}
