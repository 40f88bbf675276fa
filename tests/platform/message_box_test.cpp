/*
 * Checks that showing a message holds its caller until the installed handler returns, and that
 * Linux prints to standard error when no handler is set. The handler is shared by all threads, so
 * the fixture clears it after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/message_box.h"
#include "tests/platform/platform_test_support.h"

namespace {

class MessageBox : public testing::Test {
 protected:
  // The first test's handler refers to that test's locals, so it must not stay installed for a
  // later one.
  void TearDown() override { platform::SetMessageBoxHandler(nullptr); }
};

TEST_F(MessageBox, TheHandlerIsShownTheTextAndTheCallWaitsForIt) {
  std::atomic<bool> dismiss{false};
  std::atomic<bool> shown{false};
  std::string text;
  platform::SetMessageBoxHandler([&](const std::string& message) {
    text = message;
    shown = true;
    while (!dismiss)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });

  std::atomic<bool> returned{false};
  std::thread caller([&] {
    platform::ShowMessageBox("Update proces ready!");
    returned = true;
  });
  ASSERT_TRUE(platform_test::WaitUntil([&] { return shown.load(); }));
  // Gives a call that does not wait the time to set `returned`; one that waits passes at any
  // speed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned) << "the call returned before the message was dismissed";
  dismiss = true;
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(text, "Update proces ready!");
}

TEST_F(MessageBox, WithoutAHandlerLinuxWritesToStandardError) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows default is a real message box, which would wait for a click";
#else
  // Setting a handler first shows that null brings the default back.
  platform::SetMessageBoxHandler([](const std::string&) {});
  platform::SetMessageBoxHandler(nullptr);
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("Something went wrong");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Something went wrong\n");
#endif
}

}  // namespace
