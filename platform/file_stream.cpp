#include "platform/file_stream.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/backend.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace platform {
namespace {

// The C run-time does not always leave an OS error behind (the Windows one
// sets only errno when a stream is used against its mode, for instance). A
// failure is then reported with the nearest general reason, never as 0,
// which would read as "no failure".
#ifdef _WIN32
constexpr int kOpenFault = 110;   // ERROR_OPEN_FAILED
constexpr int kReadFault = 30;    // ERROR_READ_FAULT
constexpr int kWriteFault = 29;   // ERROR_WRITE_FAULT
constexpr int kWrongMode = 5;     // ERROR_ACCESS_DENIED
constexpr int kReadOnlyFile = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int kOpenFault = EINVAL;
constexpr int kReadFault = EIO;
constexpr int kWriteFault = EIO;
constexpr int kWrongMode = EBADF;
constexpr int kReadOnlyFile = EACCES;
#endif

// The OS error of the call that just failed, or `fallback` if it left none;
// either way LastOsError() then tells the same.
int Reason(int fallback) {
  int code = LastOsError();
  if (code == 0) {
    code = fallback;
    SetLastOsError(code);
  }
  return code;
}

}  // namespace

FileStream::~FileStream() {
  Close();
}

FileStream::FileStream(FileStream&& other) noexcept {
  *this = std::move(other);
}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, nullptr);
    buffer_ = std::exchange(other.buffer_, nullptr);
    canRead_ = std::exchange(other.canRead_, false);
    canWrite_ = std::exchange(other.canWrite_, false);
    failed_ = std::exchange(other.failed_, false);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

bool FileStream::Open(const std::string& path, const char* mode) {
  Close();
  failed_ = false;
  error_ = 0;
  if (faults::Inject(faults::Op::kOpenFile)) {
    error_ = LastOsError();
    return false;
  }
  bool update = std::strchr(mode, '+') != nullptr;
  bool writes = mode[0] == 'w' || mode[0] == 'a' || update;
  // A read-only file is not written to, also by root on Linux, whom the
  // permission bits alone would not stop.
  if (writes && IsReadOnly(path)) {
    SetLastOsError(kReadOnlyFile);
    error_ = kReadOnlyFile;
    return false;
  }
  SetLastOsError(0);
  file_ = backend::OpenStream(path, mode);
  if (file_ == nullptr) {
    error_ = Reason(kOpenFault);
    return false;
  }
  // Both run-times treat a read on a stream opened only for writing (and the
  // other way round) differently, and one of them silently; the stream
  // refuses such calls itself so that they fail alike everywhere.
  canRead_ = mode[0] == 'r' || update;
  canWrite_ = writes;
  return true;
}

void FileStream::Adopt(FILE* file, bool canRead, bool canWrite) {
  Close();
  failed_ = false;
  error_ = 0;
  file_ = file;
  canRead_ = canRead;
  canWrite_ = canWrite;
}

void FileStream::SetBufferSize(size_t bytes) {
  if (file_ == nullptr || buffer_ != nullptr)
    return;
  buffer_ = new char[bytes];
  if (std::setvbuf(file_, buffer_, _IOFBF, bytes) != 0) {
    delete[] buffer_;
    buffer_ = nullptr;
  }
}

size_t FileStream::Read(void* buffer, size_t size) {
  if (file_ == nullptr)
    return 0;
  if (faults::Inject(faults::Op::kRead)) {
    MarkFailed(LastOsError());
    return 0;
  }
  if (!canRead_) {
    SetLastOsError(kWrongMode);
    MarkFailed(kWrongMode);
    return 0;
  }
  SetLastOsError(0);
  size_t got = std::fread(buffer, 1, size, file_);
  // Fewer bytes than asked for are fine only at the end of the file.
  if (got < size && (std::ferror(file_) || !std::feof(file_)))
    MarkFailed(Reason(kReadFault));
  return got;
}

bool FileStream::Write(const void* data, size_t size) {
  if (file_ == nullptr)
    return false;
  if (faults::Inject(faults::Op::kWrite)) {
    MarkFailed(LastOsError());
    return false;
  }
  if (!canWrite_) {
    SetLastOsError(kWrongMode);
    MarkFailed(kWrongMode);
    return false;
  }
  if (size == 0)
    return true;
  SetLastOsError(0);
  if (std::fwrite(data, 1, size, file_) != size) {
    MarkFailed(Reason(kWriteFault));
    return false;
  }
  return true;
}

bool FileStream::Skip(uint64_t bytes) {
  if (file_ == nullptr)
    return false;
  while (bytes > 0) {
    long step = bytes > 0x40000000u ? 0x40000000L : static_cast<long>(bytes);
    SetLastOsError(0);
    if (std::fseek(file_, step, SEEK_CUR) != 0) {
      MarkFailed(Reason(kReadFault));
      return false;
    }
    bytes -= static_cast<uint64_t>(step);
  }
  return true;
}

bool FileStream::SeekTo(uint64_t offset) {
  if (file_ == nullptr)
    return false;
  SetLastOsError(0);
#ifdef _WIN32
  const bool moved = ::_fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  const bool moved = ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  if (!moved)
    MarkFailed(Reason(kReadFault));
  return moved;
}

bool FileStream::AtEnd() const {
  return file_ == nullptr || std::feof(file_) != 0;
}

bool FileStream::Close() {
  if (file_ == nullptr)
    return true;
  SetLastOsError(0);
  bool ok = std::fclose(file_) == 0;
  if (!ok)
    MarkFailed(Reason(kWriteFault));
  file_ = nullptr;
  canRead_ = false;
  canWrite_ = false;
  delete[] buffer_;
  buffer_ = nullptr;
  if (ok && failed_)
    SetLastOsError(error_);
  return ok && !failed_;
}

void FileStream::MarkFailed(int code) {
  if (!failed_)
    error_ = code;
  failed_ = true;
}

}  // namespace platform
