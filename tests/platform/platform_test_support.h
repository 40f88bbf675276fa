#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Helpers shared by the platform layer's tests.
namespace platform_test {

// Runs `attempt` with the OS error cleared and succeeds if it failed and left
// a reason for LastOsError(), as every platform call must.
testing::AssertionResult FailsWithReason(const std::function<bool()>& attempt);

// Makes a symbolic link at `link` to `target` (which need not exist). False,
// with the reason, where the system or the user's rights do not allow it,
// including systems that report success without making anything.
bool MakeLink(const std::string& target, const std::string& link, bool toFolder,
              std::string* reason);

// True while the Windows tests run under Wine in the session that
// scripts/wine-session.sh sets up.
bool UnderWineSession();

// Polls `condition` for up to `timeoutMs`; true as soon as it holds.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace platform_test
