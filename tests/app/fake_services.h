#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/wizard_services.h"

// How long a test waits for another thread before it takes the wait as
// failed: long enough for a loaded machine, short enough that a fault shows
// as a failure instead of a hang.
inline constexpr std::chrono::seconds kThreadWaitLimit{10};

// Polls `condition` until it holds; false if it still does not after
// kThreadWaitLimit.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kThreadWaitLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A scan and an update that stand in for the real ones in the front ends'
// tests: the scan finds `scanResult` at once, and the update records the
// folder it was given and succeeds at once. Each test makes its own, and it
// must outlive the runs that use it.
class FakeServices {
 public:
  WizardServices Services() {
    WizardServices services;
    services.scanDrives = [this](const ScanRequest&, ScanListener& listener,
                                 const std::atomic<bool>&) {
      for (const std::string& folder : scanResult)
        listener.Found(folder);
      return scanResult;
    };
    services.validateInstallation = [this](const std::string& folder, uint16_t required) {
      std::lock_guard<std::mutex> guard(lock_);
      ++validations_;
      for (const std::string& accepted : acceptedFolders) {
        if (accepted == folder)
          return required;
      }
      return static_cast<uint16_t>(0xffff);
    };
    services.runUpdate = [this](const UpdateRequest& request, UpdateStatus&, UpdateEvents&,
                                const std::atomic<bool>&) {
      std::lock_guard<std::mutex> guard(lock_);
      updatedFolders.push_back(request.installPath);
      return UpdateReport();
    };
    return services;
  }

  // The folders updated so far.
  std::vector<std::string> Updated() {
    std::lock_guard<std::mutex> guard(lock_);
    return updatedFolders;
  }

  // How often a folder was validated.
  int Validations() {
    std::lock_guard<std::mutex> guard(lock_);
    return validations_;
  }

  std::vector<std::string> scanResult;
  // The folders the validator takes for installations of the required
  // version.
  std::vector<std::string> acceptedFolders;

 private:
  std::mutex lock_;
  std::vector<std::string> updatedFolders;
  int validations_ = 0;
};

// The two sides of a fake thread that a test moves on step by step. The
// thread serves: it runs on itself each step the test gives, in order, until
// the test ends it or its stop flag is set with no step left. The test runs
// a step and goes on once the thread has run it, so that whatever the step
// published is there to be seen.
template <typename Target>
class Stepper {
 public:
  using Step = std::function<void(Target&)>;

  // The thread's side. True if the test ended it, false if the stop flag
  // did.
  bool Serve(Target& target, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> guard(lock_);
    ++serving_;
    changed_.notify_all();
    for (;;) {
      while (!pending_.empty()) {
        Step step = std::move(pending_.front());
        pending_.pop_front();
        guard.unlock();
        step(target);
        guard.lock();
        ++done_;
        changed_.notify_all();
      }
      if (ended_)
        break;
      if (stop.load()) {
        stopSeen_ = true;
        break;
      }
      // The stop flag is a plain atomic that nobody signals; look again soon.
      changed_.wait_for(guard, std::chrono::milliseconds(2));
    }
    ++served_;
    changed_.notify_all();
    return !stopSeen_;
  }

  // The test's side: runs `step` on the thread and returns once it has run;
  // false if the thread did not run it within kThreadWaitLimit.
  bool Run(Step step) {
    std::unique_lock<std::mutex> guard(lock_);
    const int ticket = given_++;
    pending_.push_back(std::move(step));
    changed_.notify_all();
    return changed_.wait_for(guard, kThreadWaitLimit, [&] { return done_ > ticket; });
  }

  // Lets the thread return once it has run the steps given.
  void End() {
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
    changed_.notify_all();
  }

  // Waits until the thread has begun to serve, or has returned.
  bool WaitUntilServing() {
    return WaitFor([&] { return serving_ > 0; });
  }
  bool WaitUntilServed() {
    return WaitFor([&] { return served_ > 0; });
  }
  // Waits until the thread has returned because of its stop flag.
  bool WaitUntilStopSeen() {
    return WaitFor([&] { return stopSeen_; });
  }
  int Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return serving_;
  }

 private:
  bool WaitFor(const std::function<bool()>& condition) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kThreadWaitLimit, condition);
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Step> pending_;
  int given_ = 0;
  int done_ = 0;
  int serving_ = 0;
  int served_ = 0;
  bool ended_ = false;
  bool stopSeen_ = false;
};

// A scan the test moves on: it reports to its listener what the test's
// steps report, and returns the folders Finish gives. Its state is shared
// with the function, as the scan thread may outlive the wizard and the test.
class SteppedScan {
 public:
  ScanFunction Function() {
    std::shared_ptr<Shared> shared = shared_;
    return [shared](const ScanRequest& request, ScanListener& listener,
                    const std::atomic<bool>& stop) {
      {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->requests.push_back(request);
      }
      shared->stepper.Serve(listener, stop);
      std::lock_guard<std::mutex> guard(shared->lock);
      return shared->found;
    };
  }

  // Reports on the scan thread what `step` reports to the listener.
  bool Report(Stepper<ScanListener>::Step step) { return shared_->stepper.Run(std::move(step)); }

  // Reports `found` as found and ends the scan with them.
  bool Finish(const std::vector<std::string>& found) {
    {
      std::lock_guard<std::mutex> guard(shared_->lock);
      shared_->found = found;
    }
    bool reported = Report([found](ScanListener& listener) {
      for (const std::string& folder : found)
        listener.Found(folder);
    });
    shared_->stepper.End();
    return reported;
  }

  Stepper<ScanListener>& Thread() { return shared_->stepper; }

  // The requests of the scans started so far.
  std::vector<ScanRequest> Requests() {
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->requests;
  }

 private:
  struct Shared {
    Stepper<ScanListener> stepper;
    std::mutex lock;
    std::vector<ScanRequest> requests;
    std::vector<std::string> found;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// An update the test moves on: each step publishes into the status block
// the update was given, as the real update publishes its phases and states,
// and Return lets it return a report. Stopped (the wizard's destructor asks
// that), it returns a cancelled report.
class SteppedUpdate {
 public:
  UpdateFunction Function() {
    std::shared_ptr<Shared> shared = shared_;
    return [shared](const UpdateRequest& request, UpdateStatus& status, UpdateEvents&,
                    const std::atomic<bool>& stop) {
      {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->requests.push_back(request);
      }
      UpdateReport report;
      if (shared->stepper.Serve(status, stop)) {
        std::lock_guard<std::mutex> guard(shared->lock);
        report = shared->report;
      } else {
        report.cause = UpdateCause::kStopped;
        report.outcome = UpdateOutcome::kCancelled;
      }
      shared->returned.store(true);
      return report;
    };
  }

  // Runs `step` on the update's thread with its status block.
  bool Publish(Stepper<UpdateStatus>::Step step) { return shared_->stepper.Run(std::move(step)); }

  // Publishes `state` with `phase` and `progress`, in the order the real
  // update writes them.
  bool Publish(WizardState state, UpdatePhase phase, uint32_t progress) {
    return Publish([=](UpdateStatus& status) {
      status.SetPhase(phase);
      status.SetPhaseProgress(progress);
      status.PublishState(state);
    });
  }

  // Lets the update return `report` once the steps given have run.
  void Return(UpdateReport report) {
    {
      std::lock_guard<std::mutex> guard(shared_->lock);
      shared_->report = std::move(report);
    }
    shared_->stepper.End();
  }

  Stepper<UpdateStatus>& Thread() { return shared_->stepper; }
  // True once the update function has returned.
  bool Returned() const { return shared_->returned.load(); }

  // The requests of the updates started so far.
  std::vector<UpdateRequest> Requests() {
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->requests;
  }

 private:
  struct Shared {
    Stepper<UpdateStatus> stepper;
    std::mutex lock;
    std::vector<UpdateRequest> requests;
    UpdateReport report;
    std::atomic<bool> returned{false};
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
