#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pack {

// One line on stderr that shows how far long work has come, redrawn in
// place. It stays silent when stderr is not a terminal, so that logs and
// pipes get no control characters.
class ProgressLine {
 public:
  explicit ProgressLine(std::string label);
  ~ProgressLine();
  void Update(uint64_t done, uint64_t total);
  // Ends the line, if one was drawn.
  void Finish();

 private:
  std::string label_;
  bool enabled_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace pack
