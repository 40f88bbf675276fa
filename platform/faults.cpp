#include "platform/faults.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/os_error.h"

namespace platform::faults {
namespace {

struct Plan {
  int countdown = 0;  // calls still to pass before the failing one; -1: none planned
  int osError = 0;
  bool repeat = false;
  bool firing = false;  // repeat mode has started failing
};

std::mutex planLock;
std::array<Plan, static_cast<size_t>(Op::kCount)> plans = [] {
  std::array<Plan, static_cast<size_t>(Op::kCount)> initial{};
  for (Plan& plan : initial)
    plan.countdown = -1;
  return initial;
}();
// Cheap early exit for the common case of no plan at all.
std::atomic<int> plannedCount{0};

}  // namespace

void FailAt(Op op, int n, int osError, bool repeat) {
  std::lock_guard<std::mutex> lock(planLock);
  Plan& plan = plans[static_cast<size_t>(op)];
  if (plan.countdown < 0 && !plan.firing)
    plannedCount++;
  plan.countdown = n > 0 ? n - 1 : 0;
  plan.osError = osError;
  plan.repeat = repeat;
  plan.firing = false;
}

void Reset() {
  std::lock_guard<std::mutex> lock(planLock);
  for (Plan& plan : plans)
    plan = Plan{-1, 0, false, false};
  plannedCount = 0;
}

bool Inject(Op op) {
  if (plannedCount.load(std::memory_order_relaxed) == 0)
    return false;
  std::lock_guard<std::mutex> lock(planLock);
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
  if (plan.repeat) {
    plan.firing = true;
  } else {
    plan.countdown = -1;
    plannedCount--;
  }
  return true;
}

}  // namespace platform::faults
