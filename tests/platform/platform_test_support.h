#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/test_files.h"

// Helpers shared by the platform layer's tests.
namespace platform_test {

// Runs `attempt` with the OS error cleared and succeeds if it failed and left
// a reason for LastOsError(), as every platform call must.
testing::AssertionResult FailsWithReason(const std::function<bool()>& attempt);

using testing_support::MakeLink;

// True while the Windows tests run under Wine in the session that
// scripts/wine-session.sh sets up.
bool UnderWineSession();

// Polls `condition` for up to `timeoutMs`; true as soon as it holds.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace platform_test
