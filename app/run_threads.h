#pragma once

#include <atomic>
#include <memory>

#include "app/wizard_services.h"
#include "platform/thread.h"
#include "status/scan_request.h"
#include "status/update_events.h"
#include "status/update_request.h"
#include "status/update_status.h"

// What a run shares with its two threads: its status block and the requests
// to stop them. Held by shared pointers, so that a scan thread still running
// when the front end has ended writes into a block that still exists.
struct RunShared {
  UpdateStatus status;
  // Asks the scan to end early, with what it has found.
  std::atomic<bool> stopScan{false};
  // Asks the update to stop before its next change and undo what it made.
  std::atomic<bool> stopUpdate{false};
  // Set by the scan thread just before it takes its own handle out of
  // status.scanThread, so that the starter can tell whether the thread was
  // over before its handle was stored.
  std::atomic<bool> scanOver{false};
};

// Starts the scan thread: installCount goes to 0 and the handle into
// status.scanThread. The thread runs `scan`, records in foundInstalls the
// installations it finds (the first 32), stores state 3 and, as its last
// act, takes its handle out of status.scanThread and closes it. Without a
// thread the scan ends at once as one that found nothing.
void StartScanThread(const std::shared_ptr<RunShared>& run, ScanFunction scan,
                     const ScanRequest& request);

// Starts the update worker, which runs `update` and makes sure the run ends
// in state 11 with its report. Returns its handle, or null (and the system's
// error) if no thread could be started. `events` must outlive the thread.
platform::ThreadHandle StartUpdateThread(const std::shared_ptr<RunShared>& run,
                                         UpdateFunction update, const UpdateRequest& request,
                                         UpdateEvents& events);
