#include "platform/file_stream.h"

#include <cerrno>
#include <utility>

#include "platform/faults.h"
#include "platform/os_error.h"

namespace platform {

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
  file_ = std::fopen(path.c_str(), mode);
  if (file_ == nullptr) {
    error_ = LastOsError();
    return false;
  }
  return true;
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
  size_t got = std::fread(buffer, 1, size, file_);
  if (got < size && std::ferror(file_))
    MarkFailed(LastOsError());
  return got;
}

bool FileStream::Write(const void* data, size_t size) {
  if (file_ == nullptr)
    return false;
  if (faults::Inject(faults::Op::kWrite)) {
    MarkFailed(LastOsError());
    return false;
  }
  if (size == 0)
    return true;
  if (std::fwrite(data, 1, size, file_) != size) {
    MarkFailed(LastOsError());
    return false;
  }
  return true;
}

bool FileStream::Skip(uint64_t bytes) {
  if (file_ == nullptr)
    return false;
  while (bytes > 0) {
    long step = bytes > 0x40000000u ? 0x40000000L : static_cast<long>(bytes);
    if (std::fseek(file_, step, SEEK_CUR) != 0) {
      MarkFailed(LastOsError());
      return false;
    }
    bytes -= static_cast<uint64_t>(step);
  }
  return true;
}

bool FileStream::AtEnd() const {
  return file_ == nullptr || std::feof(file_) != 0;
}

bool FileStream::Close() {
  if (file_ == nullptr)
    return true;
  bool ok = std::fclose(file_) == 0;
  if (!ok)
    MarkFailed(LastOsError());
  file_ = nullptr;
  delete[] buffer_;
  buffer_ = nullptr;
  return ok && !failed_;
}

void FileStream::MarkFailed(int code) {
  if (!failed_)
    error_ = code;
  failed_ = true;
}

}  // namespace platform
