#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

// How a routine below a thread entry point reports how far its phase has
// come, in thousandths of the phase, without knowing where that is shown:
// the update worker stores it in the status block, tests record it. An empty
// function reports nothing.
using ProgressCallback = std::function<void(uint32_t thousandths)>;

// Progress made of equal steps, one per table record or tree node, reported
// in thousandths of the whole: after n of `count` steps, n * 1000 / count.
// A thousandth per step would be 0 for more than 1,000 steps and leave the
// bar empty, so the share is worked out from the steps taken instead. Steps
// beyond the count (a table with more records than it announces) report the
// whole; without a count the steps are worth nothing.
class StepProgress {
 public:
  StepProgress(uint64_t count, ProgressCallback report)
      : count_(count), report_(std::move(report)) {}

  void Step() {
    ++taken_;
    if (report_)
      report_(Thousandths());
  }

  uint32_t Thousandths() const {
    if (count_ == 0)
      return 0;
    return static_cast<uint32_t>(std::min(taken_, count_) * 1000 / count_);
  }

 private:
  uint64_t count_;
  uint64_t taken_ = 0;
  ProgressCallback report_;
};
