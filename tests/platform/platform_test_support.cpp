/*
 * Helpers for the platform tests: one demands that a call fails with an OS error, one detects the
 * Wine session, one polls a condition.
 */
#include "tests/platform/platform_test_support.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/os_error.h"

namespace platform_test {

testing::AssertionResult FailsWithReason(const std::function<bool()>& attempt) {
  // Without this, a code left by an earlier call could pass as the reason.
  platform::SetLastOsError(0);
  if (attempt())
    return testing::AssertionFailure() << "it succeeded";
  int code = platform::LastOsError();
  if (code == 0)
    return testing::AssertionFailure() << "it failed without an OS error";
  return testing::AssertionSuccess() << "failed with " << code;
}

bool UnderWineSession() {
#ifdef _WIN32
  const char* session = std::getenv("QUILL_WINE_SESSION");
  return session != nullptr && *session != '\0';
#else
  return false;
#endif
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tried before the clock is read, so even a timeout of 0 checks it once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace platform_test
