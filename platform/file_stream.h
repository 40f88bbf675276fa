#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// A buffered C run-time stream ("rb", "wb", ...) that knows whether each
// operation worked. Writes and opens go through the fault injector, so tests
// can make the Nth write fail as a full disk would.
class FileStream {
 public:
  FileStream() = default;
  ~FileStream();
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Opens `path` with an fopen mode. False (and LastOsError()) on failure.
  // Reads on a stream opened only for writing, and writes on one opened only
  // for reading, fail.
  bool Open(const std::string& path, const char* mode);
  bool IsOpen() const { return file_ != nullptr; }
  // Takes over `file`, opened by other means than a mode can ask for (a
  // file created new without following a link, an input opened without
  // waiting), for reading, writing or both.
  void Adopt(FILE* file, bool canRead, bool canWrite);

  // Gives the stream a buffer of its own of `bytes` bytes; call right after
  // Open, before the first read or write.
  void SetBufferSize(size_t bytes);

  // Reads up to `size` bytes; fewer only at the end of the file or on error.
  size_t Read(void* buffer, size_t size);

  // Writes all `size` bytes or fails; a failed write marks the stream failed.
  bool Write(const void* data, size_t size);

  // Moves `bytes` forward without reading them (seek).
  bool Skip(uint64_t bytes);
  // Moves to `offset` from the start of the file, beyond 2 GiB as well.
  bool SeekTo(uint64_t offset);

  bool AtEnd() const;
  // True once any read, write or flush has failed.
  bool Failed() const { return failed_; }
  // The OS error of the first failure, 0 if none.
  int Error() const { return error_; }

  // Closes the stream; false if the final flush failed or the stream had
  // failed before. Closing a closed stream is a no-op returning true.
  bool Close();

  FILE* Handle() const { return file_; }

 private:
  void MarkFailed(int code);

  FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  // What the open mode allows.
  bool canRead_ = false;
  bool canWrite_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace platform
