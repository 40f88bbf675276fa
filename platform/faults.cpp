/*
 * Decides whether a call that asks Inject must fail, from process-wide state that the other
 * functions set. Inject runs a due pause first, then counts the call against the watch, then
 * consults the operation's own plan; a failure sets the last OS error before returning true. Reset
 * clears plans, pause and watch together.
 */
#include "platform/faults.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/backend.h"
#include "platform/os_error.h"

namespace platform::faults {
namespace {

struct Plan {
  int countdown = 0;  // calls still to pass before the failing one; -1: none planned
  int osError = 0;
  bool repeat = false;
  bool firing = false;  // repeat mode has started failing
};

constexpr size_t kOps = static_cast<size_t>(Op::kCount);

// Guards all the state below; only the two atomics are also read without it, in Inject's early
// exit.
std::mutex planLock;
std::array<Plan, kOps> plans = [] {
  // A zeroed countdown would mean "fail the next call", so every plan has to start at -1.
  std::array<Plan, kOps> initial{};
  for (Plan& plan : initial)
    plan.countdown = -1;
  return initial;
}();
std::array<bool, kOps> watched{};
int watchedCalls = 0;
int endAtCall = 0;
int failWatchedAt = 0;
int failWatchedError = 0;
bool failWatchedRepeat = false;
// The pause planned with PauseAt: its operation, the calls still to pass
// before it (-1: none planned) and what it runs.
Op pauseOp = Op::kCount;
int pauseCountdown = -1;
std::function<void()> pauseCall;
// Cheap early exit for the common case of no plan and no watch at all.
std::atomic<int> plannedCount{0};
std::atomic<bool> watching{false};

}  // namespace

void FailAt(Op op, int n, int osError, bool repeat) {
  std::lock_guard<std::mutex> lock(planLock);
  Plan& plan = plans[static_cast<size_t>(op)];
  // Replacing a live plan must not count it twice; a repeating plan that is already firing is
  // still counted.
  if (plan.countdown < 0 && !plan.firing)
    plannedCount++;
  // n counts from 1: 3 stores 2, so two calls pass and the third fails. Zero or less acts as 1.
  plan.countdown = n > 0 ? n - 1 : 0;
  plan.osError = osError;
  plan.repeat = repeat;
  plan.firing = false;
}

void PauseAt(Op op, int n, std::function<void()> call) {
  std::lock_guard<std::mutex> lock(planLock);
  if (pauseCountdown < 0)
    plannedCount++;
  pauseOp = op;
  pauseCountdown = n > 0 ? n - 1 : 0;
  pauseCall = std::move(call);
}

void Reset() {
  std::lock_guard<std::mutex> lock(planLock);
  pauseOp = Op::kCount;
  pauseCountdown = -1;
  pauseCall = nullptr;
  for (Plan& plan : plans)
    plan = Plan{-1, 0, false, false};
  plannedCount = 0;
  watched.fill(false);
  watchedCalls = 0;
  endAtCall = 0;
  failWatchedAt = 0;
  watching = false;
}

void Watch(std::initializer_list<Op> ops, int endAt) {
  std::lock_guard<std::mutex> lock(planLock);
  watched.fill(false);
  for (Op op : ops)
    watched[static_cast<size_t>(op)] = true;
  watchedCalls = 0;
  endAtCall = endAt;
  failWatchedAt = 0;
  watching = true;
}

void FailWatched(int n, int osError, bool repeat) {
  std::lock_guard<std::mutex> lock(planLock);
  // Compared with the count that Watch restarts. Watch also clears this field, so call it first.
  failWatchedAt = n;
  failWatchedError = osError;
  failWatchedRepeat = repeat;
}

int WatchedCalls() {
  std::lock_guard<std::mutex> lock(planLock);
  return watchedCalls;
}

bool Inject(Op op) {
  if (plannedCount.load(std::memory_order_relaxed) == 0 &&
      !watching.load(std::memory_order_relaxed)) {
    return false;
  }
  std::function<void()> pause;
  {
    std::lock_guard<std::mutex> lock(planLock);
    if (op == pauseOp && pauseCountdown >= 0 && pauseCountdown-- == 0) {
      // Moved out under the lock and run after its release, so the callback may itself call FailAt
      // or Reset without deadlocking.
      pause = std::move(pauseCall);
      pauseCall = nullptr;
      plannedCount--;
    }
  }
  // Outside the lock: what the pause runs may take its time.
  if (pause)
    pause();
  std::lock_guard<std::mutex> lock(planLock);
  // A failure here returns early, leaving the operation's own countdown where it was.
  if (watched[static_cast<size_t>(op)]) {
    ++watchedCalls;
    if (watchedCalls == endAtCall)
      backend::EndProcessNow();
    if (failWatchedAt > 0 &&
        (watchedCalls == failWatchedAt || (failWatchedRepeat && watchedCalls > failWatchedAt))) {
      SetLastOsError(failWatchedError);
      return true;
    }
  }
  Plan& plan = plans[static_cast<size_t>(op)];
  if (plan.firing) {
    SetLastOsError(plan.osError);
    return true;
  }
  if (plan.countdown < 0)
    return false;
  if (plan.countdown > 0) {
    plan.countdown--;
    return false;
  }
  SetLastOsError(plan.osError);
  // A repeating plan stays counted until Reset or a new FailAt, which keeps the early exit from
  // skipping it; a one-shot plan is spent here.
  if (plan.repeat) {
    plan.firing = true;
  } else {
    plan.countdown = -1;
    plannedCount--;
  }
  return true;
}

}  // namespace platform::faults
