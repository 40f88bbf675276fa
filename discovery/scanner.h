#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "status/scan_request.h"

// Walks every fixed drive for installations of the required version and
// returns their folders (without a separator at the end, but for a drive's
// root: "C:\") in the order they were confirmed, telling `listener` what it
// lists and finds as it goes. Ends early, with what it found so far, once
// `stop` is set. It runs on the calling thread; the front end gives it a
// thread of its own.
std::vector<std::string> ScanDrives(const ScanRequest& request, ScanListener& listener,
                                    const std::atomic<bool>& stop);
