#pragma once

#include <windows.h>

#include <utility>

namespace platform {

// Owns a kernel handle (a process, a thread, a token, a pipe's end, a file)
// and closes it with CloseHandle when it goes, on every path out. Null and
// INVALID_HANDLE_VALUE both mean that it holds nothing: the system's
// functions return one or the other on failure.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other)
      Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  // Closes what it holds and takes `handle` instead.
  void Reset(HANDLE handle = nullptr) {
    if (*this)
      ::CloseHandle(handle_);
    handle_ = handle;
  }
  // Gives the handle up without closing it.
  HANDLE Release() { return std::exchange(handle_, nullptr); }
  // Closes what it holds and lends its slot to a function that hands a new
  // handle back through a pointer.
  HANDLE* Receive() {
    Reset();
    return &handle_;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace platform
