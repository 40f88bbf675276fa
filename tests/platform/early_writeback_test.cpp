/*
 * Checks through the round counter that writeback goes on by itself once constructed, and that the
 * count stays at zero on Windows or for a folder that cannot be opened.
 */
#include "platform/early_writeback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;

// Waits up to five seconds for `writeback` to finish `rounds` rounds.
bool WaitForRounds(const platform::EarlyWriteback& writeback, unsigned rounds) {
  // A steady clock does not jump when the system time is set, so the wait stays bounded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (writeback.Rounds() < rounds) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(EarlyWriteback, WritesOutTheFileSystemRoundAfterRoundWhileItLives) {
  TempDir dir;
  testing_support::WriteFile(dir / "staged/a.bin", std::string(1 << 20, 'a'));
  platform::EarlyWriteback writeback(dir / "staged");
#ifdef _WIN32
  // Windows writes a volume out only for an administrator; nothing runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(writeback.Rounds(), 0u);
#else
  EXPECT_TRUE(WaitForRounds(writeback, 3)) << "rounds: " << writeback.Rounds();
#endif
}

TEST(EarlyWriteback, AFolderThatCannotBeOpenedStartsNothing) {
  TempDir dir;
  platform::EarlyWriteback writeback(dir / "missing");
  // The count is zero right after construction in any case; the pause gives a wrongly started
  // round time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(writeback.Rounds(), 0u);
}

}  // namespace
