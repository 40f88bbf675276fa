// One updater run for the interruption tests, in a process of its own so
// that it can be ended at any call as a kill ends it:
//
//   update_kill_runner PACKAGE INSTALL MODE [N]
//
// PACKAGE is an executable carrying the update's resources, INSTALL the
// installation. The run takes the installation as the wizard does (the
// folder must be of the package's required version, or hold an interrupted
// update), then, by MODE:
//   count     the whole update, counting its calls that can change the disk
//   kill N    the whole update, ended at the Nth of those calls
//   full N    the whole update on a disk that is full from the Nth write or
//             new folder on
//   fail N    the whole update, with an I/O error at the Nth call
//   die N     the whole update, with every call from the Nth on failing
//   settle    only what opening the installation does: settle what an
//             interrupted update left
//   update    the whole update
// and prints "accepted A outcome O calls C": whether the folder was taken,
// the run's outcome (-1 for settle) and the calls counted.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery/validator.h"
#include "package/settings_record.h"
#include "package/settings_resource.h"
#include "platform/faults.h"
#include "platform/folder_lock.h"
#include "platform/resources.h"
#include "status/update_status.h"
#include "tests/support/os_error_numbers.h"
#include "update/recovery.h"
#include "update/update_worker.h"

namespace {

using platform::faults::Op;

using testing_support::kIoError;
using testing_support::kNoSpace;

void WatchChanges(int endAt = 0) {
  platform::faults::Watch({Op::kCreateFolder, Op::kRemoveFolder, Op::kRemoveFile, Op::kCopyFile,
                           Op::kMoveFile, Op::kOpenFile, Op::kWrite, Op::kFlush},
                          endAt);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || !platform::SetResourceModule(args[0])) {
    std::fprintf(stderr, "usage: update_kill_runner PACKAGE INSTALL MODE [N]\n");
    return 100;
  }
  const std::string& install = args[1];
  const std::string& mode = args[2];
  const int n = args.size() > 3 ? std::atoi(args[3].c_str()) : 0;

  std::vector<unsigned char> bytes = ReadSettingsResource();
  const UpdateSettings settings = DecodeSettingsRecord(bytes.data(), bytes.size());
  const bool accepted =
      ValidateInstallationForUpdate(install, settings.requiredVersion) == settings.requiredVersion;
  int outcome = -1;
  if (mode == "settle") {
    platform::FolderLock lock;
    if (lock.Take(install) != platform::FolderLock::Result::kTaken)
      return 101;
    outcome = static_cast<int>(RecoverInterruptedUpdate(install).outcome);
  } else if (accepted) {
    UpdateRequest request;
    request.installPath = install;
    request.removalList = settings.removalList;
    request.screenPathMode = settings.screenPathMode;
    request.requiredVersion = settings.requiredVersion;
    request.verifyVersion = true;
    if (mode == "count") {
      WatchChanges();
    } else if (mode == "kill") {
      WatchChanges(n);
    } else if (mode == "full") {
      platform::faults::Watch({Op::kWrite, Op::kCreateFolder});
      platform::faults::FailWatched(n, kNoSpace, true);
    } else if (mode == "fail" || mode == "die") {
      WatchChanges();
      platform::faults::FailWatched(n, kIoError, mode == "die");
    } else if (mode != "update") {
      return 100;
    }
    UpdateStatus status;
    std::atomic<bool> stop{false};
    outcome = static_cast<int>(RunUpdate(request, status, UpdateEvents::None(), stop).outcome);
  }
  std::printf("accepted %d outcome %d calls %d\n", accepted ? 1 : 0, outcome,
              platform::faults::WatchedCalls());
  return 0;
}
