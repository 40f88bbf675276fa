#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A folder of this fuzzing process's own below the system's temporary
// folder, for targets whose readers take files; made on first use.
const std::string& FuzzFolder();

// Writes `size` bytes to `path`, replacing the file. False on failure.
bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size);
