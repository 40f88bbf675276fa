#pragma once

#include <string>

#include "platform/path.h"
#include "platform/resources.h"
#include "tests/support/test_files.h"

// Running the packer as built beside the tests, as a user would.
namespace packer_command {

// build/tools/pack/quillmar-pack, seen from build/tests/pack.
inline std::string PackerPath() {
  std::string self = platform::ExecutablePath();
  std::string folder = self.substr(0, self.find_last_of(platform::kPathSeparator) + 1);
  const std::string up = std::string("..") + platform::kPathSeparator;
  std::string path = folder + up + up + "tools" + platform::kPathSeparator + "pack" +
                     platform::kPathSeparator + "quillmar-pack";
#ifdef _WIN32
  path += ".exe";
#endif
  return path;
}

// The updater of this build that users receive, which the packer stamps.
inline std::string UpdaterStub() {
  return QUILL_UPDATER_STUB;
}

// A Windows program with resources of its own and the updater's internal
// name in its version information (tests/pack/stub), built beside the
// tests where MinGW is installed.
inline std::string WindowsTestStub() {
  std::string self = platform::ExecutablePath();
  return self.substr(0, self.find_last_of(platform::kPathSeparator) + 1) + "pack_test_stub.exe";
}

inline std::string Quote(const std::string& text) {
#ifdef _WIN32
  // The command goes through cmd.exe, which strips outer quotes in ways of
  // its own; the test paths hold no spaces, so none are needed.
  return text;
#else
  return "'" + text + "'";
#endif
}

// The packer's exit status and what it printed, stdout and stderr together.
// `environment` goes before the command ("NAME=value ..."), for a shell
// that takes it so.
inline testing_support::CommandResult Pack(const std::string& arguments,
                                           const std::string& environment = "") {
  std::string prefix = environment.empty() ? "" : "env " + environment + " ";
  return testing_support::RunCommand(prefix + Quote(PackerPath()) + " " + arguments + " 2>&1");
}

// A settings file that the packer accepts.
inline constexpr const char kSettings[] =
    "title = \"Quillmar 7 update\"\nauthor = \"Tests\"\nidentifier = 54972\n"
    "required_version = 7\nscan_drives = true\nremoval_list = [\"/old\", \"/older.dll\"]\n";

}  // namespace packer_command
