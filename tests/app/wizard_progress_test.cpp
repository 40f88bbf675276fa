// The wizard over the real update, as its timer watches the bars move.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/wizard.h"
#include "app/wizard_services.h"
#include "tests/app/recording_view.h"
#include "tests/support/installation.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;

constexpr uint16_t kVersion = 12;

// A package of `count` small files of a few hundred bytes, 500 to a folder
// (the payload spans a few of the blocks by which phase 5 counts), and the
// run of a
// wizard on it: path entry, the folder typed, then ticks as fast as the
// machine gives them until the update has ended. The installation has the
// package's folders already, each with a file of its own that the package
// does not bring, so that phase 7 moves every file in on its own rather
// than whole folders at once.
class WizardProgressTest : public testing::Test {
 protected:
  void UpdateWithFiles(size_t count) {
    testing_support::PackageDescription description;
    description.settings.requiredVersion = kVersion;
    description.settings.scanDrives = 0;
    description.settings.validatePath = 1;
    for (size_t i = 0; i < count; ++i) {
      description.files.emplace_back(
          "F" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".txt",
          std::string(300, static_cast<char>('a' + i % 26)) + std::to_string(i));
    }
    testing_support::ScopedPackage package(
        dir_ / "updater.exe",
        testing_support::CompressParts(testing_support::BuildPackageParts(description)));
    const std::string install = dir_ / "install";
    testing_support::MakeInstallation(install, kVersion);
    for (size_t folder = 0; folder * 500 < count; ++folder)
      testing_support::MakeTree(install, {{"F" + std::to_string(folder) + "/kept.txt", "kept"}});

    Wizard wizard(view_, DefaultWizardServices());
    wizard.OnInitDialog();
    ASSERT_EQ(wizard.settings.requiredVersion, kVersion);
    for (uint32_t i = 0; i <= kCountdownTicks; ++i)
      wizard.OnTimer();
    ASSERT_EQ(wizard.Question(), OpenQuestion::kEnterPath);
    ASSERT_TRUE(wizard.EnterFolder(install));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (wizard.State() != WizardState::kFinished) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the update did not end";
      wizard.OnTimer();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    wizard.OnTimer();
    EXPECT_TRUE(wizard.Report().Succeeded()) << view_.status;
  }

  TempDir dir_;
  RecordingView view_;
};

// Phase 5 counts the entries' headers with their contents, which for small
// files are most of the payload, and phase 7's step would be 0 with more
// than 1,000 records: the bar has to go forward through both. Both faults
// show from 1,001 records on; 2,000 files keep the test short on a busy
// disk (bench/stop runs the updater on 60,000).
TEST_F(WizardProgressTest, OverallBarNeverFallsBackAndThePhaseBarMovesWithManyFiles) {
  UpdateWithFiles(2000);
  const std::vector<uint32_t>& overall = view_.overallPositions;
  ASSERT_FALSE(overall.empty());
  for (size_t i = 1; i < overall.size(); ++i) {
    ASSERT_GE(overall[i], overall[i - 1]) << "sample " << i << " of " << overall.size();
  }
  // Within phases 5 (1400 to 2400) and 7 (3400 to 4400) the phase bar is
  // seen part way, neither empty nor full.
  auto seenWithin = [&](uint32_t low, uint32_t high) {
    for (size_t i = 0; i < overall.size(); ++i) {
      if (overall[i] > low && overall[i] < high && view_.phasePositions[i] > 0 &&
          view_.phasePositions[i] < kPhaseBarRange) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(seenWithin(1400, 2400)) << "phase 5 never seen part way";
  EXPECT_TRUE(seenWithin(3400, 4400)) << "phase 7 never seen part way";
  for (uint32_t phase : view_.phasePositions)
    EXPECT_LE(phase, kPhaseBarRange);
}

}  // namespace
