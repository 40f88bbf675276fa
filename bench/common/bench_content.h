#pragma once

#include <cstdint>
#include <string>

namespace bench {

// A small, fast generator, so that the generated data is the same on every
// machine.
struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  uint64_t Below(uint64_t limit) { return Next() % limit; }
};

// Writes `size` bytes of content that compresses about as a program's files
// do: runs of words alternate with blocks of noise, so that gzip gets it to a
// little more than half. Exits the benchmark if the file cannot be written.
void WriteContent(const std::string& path, uint64_t size, Random& random);

}  // namespace bench
