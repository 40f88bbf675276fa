#pragma once

#include <cstdint>
#include <string>

// What a scan of the drives looks for.
struct ScanRequest {
  // The installation version code the package requires.
  uint16_t requiredVersion = 0;
};

// What a scan of the drives reports as it goes; the scan thread hands it on
// to the front end through the run's status block. The defaults report
// nothing.
class ScanListener {
 public:
  virtual ~ScanListener() = default;
  // The scan begins to explore the drive at `root` (as the platform gives
  // it: "C:", or "" for Linux's "/").
  virtual void Drive(const std::string& /*root*/) {}
  // A folder is about to be listed through the search pattern `pattern`
  // (also when it then cannot be listed).
  virtual void Listing(const std::string& /*pattern*/) {}
  // One subfolder entry was listed, "." and ".." included.
  virtual void SubfolderListed() {}
  // An installation of the required version is at `folder`.
  virtual void Found(const std::string& /*folder*/) {}
};
