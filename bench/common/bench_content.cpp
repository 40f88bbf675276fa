/*
 * Fills a file block by block, each block wholly noise or wholly words, with every choice drawn
 * from the caller's generator, whose state moves on.
 */
#include "bench/common/bench_content.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/file_stream.h"

namespace bench {

void WriteContent(const std::string& path, uint64_t size, Random& random) {
  static const char* const kWords[] = {"update ", "record ", "folder ", "value ", "index ",
                                       "table ",  "stream ", "driver ", "layer ", "chunk ",
                                       "\n",      "0x1f ",   "return ", "int ",   "void "};
  platform::FileStream out;
  if (!out.Open(path, "wb")) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::exit(1);
  }
  out.SetBufferSize(1 << 20);
  std::string block;
  while (size > 0) {
    block.clear();
    // A size of 10000 gives blocks of 4096, 4096 and 1808 bytes; 0 leaves the file empty.
    size_t length = static_cast<size_t>(std::min<uint64_t>(size, 4096));
    // Draws 0 to 41 of 100 pick noise. A generator state of 0 stays 0, giving only zero bytes.
    if (random.Below(100) < 42) {
      while (block.size() < length) {
        uint64_t bits = random.Next();
        block.append(reinterpret_cast<const char*>(&bits), sizeof bits);
      }
    } else {
      while (block.size() < length)
        block += kWords[random.Below(15)];
    }
    // Both fills may overshoot: for 10 bytes, two 8-byte draws make 16, cut here to 10.
    block.resize(length);
    out.Write(block.data(), block.size());
    size -= length;
  }
  if (!out.Close()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace bench
