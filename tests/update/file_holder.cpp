// A program that holds files the way another Windows program might: one file
// open with no sharing at all, so that it can be neither written, renamed nor
// removed, and its own executable, as every running program holds its own.
// It says when it holds them by making the file READY and lets go once the
// file RELEASE exists (or after a minute, so that a failed test leaves
// nothing running).
//   file_holder FILE READY RELEASE

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

bool Exists(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return false;
  std::fclose(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4)
    return 2;
  int held = -1;
  if (_sopen_s(&held, argv[1], _O_RDWR | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE) != 0)
    return 3;
  std::FILE* ready = std::fopen(argv[2], "wb");
  if (ready == nullptr)
    return 4;
  std::fclose(ready);
  for (int i = 0; i < 600 && !Exists(argv[3]); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  _close(held);
  return 0;
}
