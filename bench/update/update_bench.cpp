// The whole update of an installation, measured against `tar -xzf` of the
// same content into an empty folder. Each timed run is a process of its own,
// so that its peak memory is its own as well.
//
//   update_bench generate DIR MEGABYTES   content of about that size in 2,000
//                                         files (6 large) and its package in DIR
//   update_bench stamp DIR                DIR/updater: a stub carrying DIR's
//                                         settings.bin, table.gz and payload.gz
//   update_bench update DIR INSTALL       one update of INSTALL from DIR/updater;
//                                         prints "seconds peak-kilobytes" and the
//                                         seconds of each phase
//   update_bench compare ROUNDS DIR WORK [over-previous]
//                                         alternating updates and tar runs;
//                                         prints the medians, their ratio and
//                                         the peak memory of both
//   update_bench peak DIR WORK            one update; its peak kilobytes
//
// DIR holds content/, table.gz and payload.gz as `unpack_bench generate`
// writes them, which is where the large- and small-file packages come from.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/report_text.h"
#include "bench/common/bench_content.h"
#include "package/package_resources.h"
#include "package/package_writer.h"
#include "package/settings_record.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/resource_trailer.h"
#include "platform/resources.h"
#include "status/update_status.h"
#include "update/update_worker.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kSep = platform::kPathSeparatorText;

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

using bench::Random;
using bench::WriteContent;

// About `megabytes` MB in 2,000 files below 60 folders: six large files take
// all but 100 MB, so that packages of different sizes differ only in the
// size of their large files.
int Generate(const std::string& dir, uint64_t megabytes) {
  const std::string content = dir + kSep + "content";
  fs::create_directories(content);
  Random random{0x2468acefu};
  std::vector<std::string> folders;
  for (int i = 0; i < 60; ++i) {
    std::string parent = i % 10 == 0 ? content : folders[static_cast<size_t>(i - i % 10)];
    folders.push_back(parent + kSep + "folder" + std::to_string(i));
    fs::create_directories(folders.back());
  }
  const uint64_t total = megabytes * 1000 * 1000;
  const uint64_t small = 100ull * 1000 * 1000;
  const uint64_t large = total > small ? (total - small) / 6 : 1000;
  for (int i = 0; i < 2000; ++i) {
    const std::string& folder = folders[static_cast<size_t>(random.Below(folders.size()))];
    uint64_t size = i < 6 ? large : 1000 + random.Below(100 * 1000);
    WriteContent(folder + kSep + "file" + std::to_string(i) + ".dat", size, random);
  }
  UpdateSettings settings;
  settings.title = "benchmark";
  PackageOutputPaths outputs{dir + kSep + "settings.bin", dir + kSep + "table.gz",
                             dir + kSep + "payload.gz"};
  PackageTotals totals;
  platform::OsError error;
  if (!WritePackage(content, settings, outputs, &totals, &error))
    Die(error.Describe());
  std::printf("%llu files, %.1f MB content, %.1f MB compressed payload\n",
              static_cast<unsigned long long>(totals.files), totals.contentBytes / 1e6,
              totals.payloadGzipBytes / 1e6);
  return 0;
}

int Stamp(const std::string& dir) {
  const std::string stub = dir + kSep + "stub";
  platform::FileStream out;
  if (!out.Open(stub, "wb") || !out.Write("stub", 4) || !out.Close())
    Die("cannot write " + stub);
  std::vector<platform::TrailerResource> resources(3);
  resources[0].type = kSettingsResourceType;
  resources[0].id = kSettingsResourceId;
  resources[0].sourcePath = dir + kSep + "settings.bin";
  resources[1].type = kFileStructureResourceTypeStored;
  resources[1].id = kFileStructureResourceId;
  resources[1].sourcePath = dir + kSep + "table.gz";
  resources[2].type = kPayloadResourceTypeStored;
  resources[2].id = kPayloadResourceId;
  resources[2].sourcePath = dir + kSep + "payload.gz";
  platform::OsError error;
  if (!platform::WriteResourceTrailer(stub, dir + kSep + "updater", resources, &error))
    Die(error.Describe());
  return 0;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long PeakKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Takes the time at which each phase of an update begins.
class PhaseClock : public UpdateEvents {
 public:
  void PhaseStarted(UpdatePhase phase) override {
    const uint32_t number = static_cast<uint32_t>(phase);
    if (number < phaseStart.size())
      phaseStart[number] = Since(start);
  }

  const Clock::time_point start = Clock::now();
  std::vector<double> phaseStart = std::vector<double>(10, 0.0);
};

// One update, as the wizard starts it, with the time of each phase taken
// from the worker's own stores.
int Update(const std::string& dir, const std::string& install) {
  if (!platform::SetResourceModule(dir + kSep + "updater"))
    Die("no updater in " + dir);
  UpdateRequest request;
  request.installPath = install;
  UpdateStatus status;
  status.PublishState(WizardState::kUpdateStarted);
  PhaseClock clock;
  std::atomic<bool> stop{false};
  const UpdateReport report = RunUpdate(request, status, clock, stop);
  const double seconds = Since(clock.start);
  if (!report.Succeeded()) {
    for (const platform::OsError& failure : report.failures) {
      std::fprintf(stderr, "%s\n", failure.Describe().c_str());
    }
    Die(SummaryText(report));
  }
  const std::vector<double>& phaseStart = clock.phaseStart;
  std::printf("%.3f %ld", seconds, PeakKilobytes());
  for (uint32_t phase = 1; phase <= 8; ++phase) {
    double end = phase < 8 ? phaseStart[phase + 1] : seconds;
    std::printf(" %.3f", end - phaseStart[phase]);
  }
  std::printf("\n");
  return 0;
}

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
  std::string output;
};

// Runs a command as a child process; its wall time and peak memory.
Run RunChild(const std::vector<std::string>& command) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0)
    Die("pipe");
  const Clock::time_point start = Clock::now();
  pid_t child = ::fork();
  if (child < 0)
    Die("fork");
  if (child == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& part : command)
      argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Run run;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
    run.output.append(buffer, got);
  ::close(pipeFds[0]);
  int status = 0;
  struct rusage usage;
  if (::wait4(child, &status, 0, &usage) < 0)
    Die("wait4");
  run.seconds = Since(start);
  run.peakKilobytes = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Die("failed: " + command[0]);
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A fresh installation for each update: a folder that already holds a few
// files of its own, as an installation does.
void MakeInstallation(const std::string& install) {
  fs::remove_all(install);
  fs::create_directories(install + kSep + "driver");
  platform::FileStream marker;
  if (!marker.Open(install + kSep + "Quillmar.ini", "wb") || !marker.Write("[q]\n", 4) ||
      !marker.Close()) {
    Die("cannot make " + install);
  }
}

// With `overPrevious`, every timed update goes over the files the previous
// one installed, as a real update of an installation does; otherwise into a
// fresh fixture installation whose folders are all new.
int Compare(int rounds, const std::string& dir, const std::string& work, const std::string& self,
            bool overPrevious) {
  const std::string tarball = dir + kSep + "content.tar.gz";
  if (!fs::exists(tarball)) {
    RunChild({"tar", "-czf", tarball, "-C", dir + kSep + "content", "."});
  }
  // Stamped afresh, so that a stub left by an older build is not measured.
  Stamp(dir);
  const std::string install = work + kSep + "install";
  const std::string target = work + kSep + "tar";
  std::vector<double> updateTimes, tarTimes;
  long updatePeak = 0, tarPeak = 0;
  std::string phases;
  if (overPrevious) {
    MakeInstallation(install);
    RunChild({self, "update", dir, install});
  }
  for (int round = 0; round < rounds; ++round) {
    // Alternate which goes first, so that neither always finds the page
    // cache as the other left it.
    for (int turn = 0; turn < 2; ++turn) {
      if ((round + turn) % 2 == 0) {
        if (!overPrevious)
          MakeInstallation(install);
        ::sync();
        Run run = RunChild({self, "update", dir, install});
        updateTimes.push_back(run.seconds);
        updatePeak = std::max(updatePeak, run.peakKilobytes);
        phases = run.output;
      } else {
        fs::remove_all(target);
        fs::create_directories(target);
        ::sync();
        Run run = RunChild({"tar", "-xzf", tarball, "-C", target});
        tarTimes.push_back(run.seconds);
        tarPeak = std::max(tarPeak, run.peakKilobytes);
      }
    }
  }
  fs::remove_all(install);
  fs::remove_all(target);
  const double update = Median(updateTimes);
  const double tar = Median(tarTimes);
  // "update-s tar-s ratio update-peak-kB tar-peak-kB | last update's own line"
  std::printf("%.3f %.3f %.2f %ld %ld | %s", update, tar, update / tar, updatePeak, tarPeak,
              phases.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "generate")
    return Generate(args[1], std::stoull(args[2]));
  if (args.size() == 2 && args[0] == "stamp")
    return Stamp(args[1]);
  if (args.size() == 3 && args[0] == "update")
    return Update(args[1], args[2]);
  if ((args.size() == 4 || args.size() == 5) && args[0] == "compare") {
    const bool overPrevious = args.size() == 5 && args[4] == "over-previous";
    return Compare(std::stoi(args[1]), args[2], args[3], platform::ExecutablePath(), overPrevious);
  }
  if (args.size() == 3 && args[0] == "peak") {
    Stamp(args[1]);
    const std::string install = args[2] + kSep + "install";
    MakeInstallation(install);
    Run run = RunChild({platform::ExecutablePath(), "update", args[1], install});
    fs::remove_all(install);
    std::printf("%ld %s", run.peakKilobytes, run.output.c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: update_bench generate DIR MEGABYTES\n"
               "       update_bench stamp DIR\n"
               "       update_bench update DIR INSTALL\n"
               "       update_bench compare ROUNDS DIR WORK [over-previous]\n"
               "       update_bench peak DIR WORK\n");
  return 2;
}
