#include "app/run_threads.h"

#include <utility>

namespace {

// The scan's reports, written into the status block for the timer.
class StatusListener : public ScanListener {
 public:
  explicit StatusListener(UpdateStatus& status) : status_(status) {}

  void Drive(const std::string& root) override { status_.scanRoot = root; }

  void Listing(const std::string& pattern) override { status_.SetCurrentScanDir(pattern); }

  void SubfolderListed() override { status_.scanCounter.fetch_add(1, std::memory_order_relaxed); }

  void Found(const std::string& folder) override {
    // The table has room for 32 installations; later ones are left out, and
    // the scan still goes on to the end.
    if (status_.installCount >= static_cast<uint32_t>(kMaxFoundInstalls))
      return;
    status_.foundInstalls[status_.installCount] = folder;
    ++status_.installCount;
  }

 private:
  UpdateStatus& status_;
};

struct ScanJob {
  std::shared_ptr<RunShared> run;
  ScanFunction scan;
  ScanRequest request;
};

unsigned long ScanThreadProc(void* parameter) {
  std::unique_ptr<ScanJob> job(static_cast<ScanJob*>(parameter));
  RunShared& run = *job->run;
  UpdateStatus& status = run.status;
  StatusListener listener(status);
  job->scan(job->request, listener, run.stopScan);
  status.PublishState(WizardState::kScanDone);
  run.scanOver.store(true);
  // The handle is taken from the field and closed by whoever takes it: here,
  // by the starter when the scan was over before the handle was stored, or
  // by the front end when it ends first. So it is closed once and never
  // leaks.
  if (platform::ThreadHandle own = status.scanThread.exchange(nullptr))
    platform::CloseThreadHandle(own);
  return 0;
}

struct UpdateJob {
  std::shared_ptr<RunShared> run;
  UpdateFunction update;
  UpdateRequest request;
  UpdateEvents* events;
};

unsigned long UpdateThreadProc(void* parameter) {
  std::unique_ptr<UpdateJob> job(static_cast<UpdateJob*>(parameter));
  UpdateStatus& status = job->run->status;
  UpdateReport report = job->update(job->request, status, *job->events, job->run->stopUpdate);
  // The update publishes its report with state 11 before it frees the old
  // versions; one that did not still ends the run.
  if (status.ObserveState() != WizardState::kFinished) {
    status.report = std::move(report);
    status.PublishState(WizardState::kFinished);
  }
  return 0;
}

}  // namespace

void StartScanThread(const std::shared_ptr<RunShared>& run, ScanFunction scan,
                     const ScanRequest& request) {
  UpdateStatus& status = run->status;
  status.installCount = 0;
  run->scanOver.store(false);
  auto job = std::make_unique<ScanJob>(ScanJob{run, std::move(scan), request});
  platform::ThreadHandle handle = platform::StartThread(ScanThreadProc, job.get());
  if (handle == nullptr) {
    // Without a thread no scan will ever finish; end it as one that found
    // nothing, so that the wizard asks for the folder instead of waiting.
    status.PublishState(WizardState::kScanDone);
    return;
  }
  job.release();
  status.scanThread.store(handle);
  // A scan of a machine without drives can end before its handle is stored.
  // Its last act, taking the handle from scanThread, then came too early;
  // take it back here so that scanThread is null once the scan is over.
  if (run->scanOver.load()) {
    if (platform::ThreadHandle stale = status.scanThread.exchange(nullptr))
      platform::CloseThreadHandle(stale);
  }
}

platform::ThreadHandle StartUpdateThread(const std::shared_ptr<RunShared>& run,
                                         UpdateFunction update, const UpdateRequest& request,
                                         UpdateEvents& events) {
  auto job = std::make_unique<UpdateJob>(UpdateJob{run, std::move(update), request, &events});
  platform::ThreadHandle handle = platform::StartThread(UpdateThreadProc, job.get());
  if (handle != nullptr)
    job.release();
  return handle;
}
