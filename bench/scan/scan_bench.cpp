// Times the drive scanner's walk against `find DIR -type d` over the same
// folders, both as separate processes started alternately from here, and
// reports the memory the scanner's folder tree takes per folder.
//
//   scan_bench tree DIR            makes a tree of 101,100 folders in DIR
//   scan_bench scan DIR            one scan of DIR as the only fixed drive
//   scan_bench compare ROUNDS [LABEL=]DIR...   the table, one row per DIR

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery/drive_walk.h"
#include "discovery/scanner.h"
#include "platform/drives.h"
#include "status/update_status.h"

extern char** environ;

namespace {

struct RunResult {
  double seconds = 0;
  long peakKiB = 0;
};

// Starts `argv` with its output thrown away and waits for it.
RunResult Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(1);
  }
  return RunResult{std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int MakeTree(const std::string& root) {
  // 100 folders of 10 folders of 100 folders: 101,100 folders below root.
  ::mkdir(root.c_str(), 0755);
  for (int a = 0; a < 100; ++a) {
    std::string first = root + "/dir" + std::to_string(a);
    ::mkdir(first.c_str(), 0755);
    for (int b = 0; b < 10; ++b) {
      std::string second = first + "/sub" + std::to_string(b);
      ::mkdir(second.c_str(), 0755);
      for (int c = 0; c < 100; ++c) {
        std::string third = second + "/leaf" + std::to_string(c);
        if (::mkdir(third.c_str(), 0755) != 0 && errno != EEXIST) {
          std::perror(third.c_str());
          return 1;
        }
      }
    }
  }
  return 0;
}

int ScanOnce(const std::string& root) {
  platform::SetDrivesForTesting(std::vector<platform::Drive>{{root, platform::DriveType::kFixed}});
  // A version no installation carries: the walk is timed, not the validator.
  ScanRequest request;
  request.requiredVersion = 0xfffe;
  ScanListener silent;
  std::atomic<bool> stop{false};
  return ScanDrives(request, silent, stop).empty() ? 0 : 1;
}

struct TreeSize {
  size_t nodes = 0;
  size_t exactBytes = 0;
  size_t reservedBytes = 0;
};

// The tree the scanner holds for `root` once it has been explored whole.
TreeSize MeasureTree(const std::string& root) {
  ScanListener silent;
  DriveWalk walk;
  walk.root = root;
  walk.requiredVersion = 0xfffe;
  walk.listener = &silent;
  ExploreDirectory(walk, DirTree::kRoot, "");
  TreeSize size;
  size.nodes = walk.tree.NodeCount();
  size.exactBytes = size.nodes * sizeof(DirNode);
  for (NodeIndex node = 0; node < size.nodes; ++node)
    size.exactBytes += walk.tree.Name(node).size();
  size.reservedBytes = walk.tree.BytesReserved();
  return size;
}

int Compare(const std::string& self, int rounds, const std::vector<std::string>& roots) {
  std::printf("%-28s %9s %10s %10s %7s %8s %8s %11s %11s\n", "tree", "folders", "find ms",
              "scan ms", "ratio", "find KiB", "scan KiB", "B/node", "B/node res.");
  for (const std::string& given : roots) {
    // "label=DIR" names a row; a bare DIR is its own label.
    size_t equals = given.find('=');
    std::string label = equals == std::string::npos ? given : given.substr(0, equals);
    std::string root = equals == std::string::npos ? given : given.substr(equals + 1);
    std::vector<std::string> find = {"find", root, "-type", "d"};
    std::vector<std::string> scan = {self, "scan", root};
    // Warm the page cache and the dentry cache for both.
    Run(find);
    Run(scan);
    std::vector<double> findTimes, scanTimes;
    long findPeak = 0, scanPeak = 0;
    for (int round = 0; round < rounds; ++round) {
      // Alternate which goes first, so that neither always follows the other.
      bool findFirst = round % 2 == 0;
      RunResult a = Run(findFirst ? find : scan);
      RunResult b = Run(findFirst ? scan : find);
      RunResult& f = findFirst ? a : b;
      RunResult& s = findFirst ? b : a;
      findTimes.push_back(f.seconds);
      scanTimes.push_back(s.seconds);
      findPeak = std::max(findPeak, f.peakKiB);
      scanPeak = std::max(scanPeak, s.peakKiB);
    }
    TreeSize size = MeasureTree(root);
    double findMs = Median(findTimes) * 1000;
    double scanMs = Median(scanTimes) * 1000;
    std::printf("%-28s %9zu %10.1f %10.1f %7.2f %8ld %8ld %11.1f %11.1f\n", label.c_str(),
                size.nodes - 1, findMs, scanMs, scanMs / findMs, findPeak, scanPeak,
                double(size.exactBytes) / size.nodes, double(size.reservedBytes) / size.nodes);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tree" && argc == 3)
    return MakeTree(argv[2]);
  if (mode == "scan" && argc == 3)
    return ScanOnce(argv[2]);
  if (mode == "compare" && argc >= 4) {
    return Compare(argv[0], std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
  }
  std::fprintf(stderr, "usage: scan_bench tree DIR | scan DIR | compare ROUNDS DIR...\n");
  return 2;
}
