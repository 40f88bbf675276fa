#pragma once

#include <string>

namespace platform {

// Makes the content of the file, or the entries of the folder, at `path`
// durable: a folder's flush is what makes a new, renamed or removed entry in
// it survive a power cut. A final link is not followed. Goes through the
// fault injector (kFlush).
bool FlushEntry(const std::string& path);

}  // namespace platform
