#pragma once

#include <cstdint>
#include <functional>
#include <utility>

// How a routine below a thread entry point reports how far its phase has
// come, in thousandths of the phase, without knowing where that is shown:
// the update worker stores it in the status block, tests record it. An empty
// function reports nothing.
using ProgressCallback = std::function<void(uint32_t thousandths)>;

// Progress made of equal steps, one per table record or tree node, reported
// as the sum of the steps taken so far. The sum starts from 0 and, like the
// status block's word, wraps at 32 bits.
class StepProgress {
 public:
  StepProgress(uint32_t step, ProgressCallback report) : step_(step), report_(std::move(report)) {}

  void Step() {
    sum_ += step_;
    if (report_)
      report_(sum_);
  }

 private:
  uint32_t step_;
  uint32_t sum_ = 0;
  ProgressCallback report_;
};
