/*
 * Starts threads that block on a Gate, so that the test decides when they end and can check
 * waiting, timeouts and closing a handle without depending on thread speed. The Gate is a local of
 * the test and has to outlive the thread's last use of it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/thread.h"
#include "tests/platform/platform_test_support.h"

namespace {

// What a test thread shares with the test: it waits for `release`, then
// sets `finished`.
struct Gate {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
};

unsigned long WaitAtGate(void* parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  gate->started = true;
  while (!gate->release)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The last access to the gate: once this is seen, the test may let it go.
  gate->finished = true;
  return 0;
}

TEST(Threads, WaitWithAndWithoutTimeout) {
  Gate gate;
  platform::ThreadHandle handle = platform::StartThread(WaitAtGate, &gate);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(platform_test::WaitUntil([&] { return gate.started.load(); }));

  // A timeout of 0 asks without waiting.
  EXPECT_FALSE(platform::WaitForThread(handle, 0));
  EXPECT_FALSE(platform::WaitForThread(handle, 50)) << "the thread is still held";
  EXPECT_FALSE(gate.finished);

  gate.release = true;
  EXPECT_TRUE(platform::WaitForThread(handle));
  EXPECT_TRUE(gate.finished);
  EXPECT_TRUE(platform::WaitForThread(handle, 0)) << "a finished thread stays finished";
  platform::CloseThreadHandle(handle);
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
  Gate gate;
  platform::ThreadHandle handle = platform::StartThread(WaitAtGate, &gate);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(platform_test::WaitUntil([&] { return gate.started.load(); }));
  platform::CloseThreadHandle(handle);

  gate.release = true;
  // With the handle closed, this flag is the one sign left that the thread ran on.
  EXPECT_TRUE(platform_test::WaitUntil([&] { return gate.finished.load(); }));
}

}  // namespace
