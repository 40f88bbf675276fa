#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "app/options.h"
#include "app/update_log.h"
#include "status/update_events.h"
#include "status/update_outcome.h"

namespace win {

// Set in the environment (to anything), it makes FolderNeedsElevation say
// yes for every folder. The tests use it under Wine, where every process is
// elevated already and "runas" starts a program without asking: it can only
// send the updater down the path of starting its elevated copy, which then
// does the update as the first would have. It grants nothing, and the copy
// never starts another.
inline constexpr char kAssumeElevationNeeded[] = "QUILLMAR_UPDATER_ASSUME_ELEVATION_NEEDED";

// True when this process may not create files and folders in `folder` and a
// copy with administrator rights may: the process is not elevated and the
// folder's access check refuses it. When the check itself fails the answer
// is no, and the update finds out for itself.
bool FolderNeedsElevation(const std::string& folder);

// What the elevated copy is started with.
struct ElevatedCopyRequest {
  // The copy's command line after the program's name (see
  // ElevatedCopyParameters).
  std::string parameters;
  // Owner of the elevation prompt; may be null.
  HWND owner = nullptr;
  // The copy shows no window either.
  bool silent = false;
  // Called once the copy runs, before the wait: the dialog hides itself.
  std::function<void()> onStarted;
};

// Starts this program again with administrator rights (ShellExecuteEx with
// "runas"), waits for it to end and returns its exit code as the outcome. A
// refused elevation is kElevationRefused; any other failure to start the
// copy is kFailed. What happens is told to `events`.
UpdateOutcome RunElevatedCopy(const ElevatedCopyRequest& request, UpdateEvents& events);

// The wizard's hand-over in this program (WizardServices::handOver): an
// installation folder that needs elevation is updated by an elevated copy
// started with the same options and the chosen folder, whose outcome ends
// this run; any other folder is updated here.
struct ElevationHandOver {
  const Options& options;
  // The copy appends to the log this run writes, so that one file tells
  // the whole story.
  UpdateLog& log;
  HWND owner = nullptr;
  std::function<void()> onStarted;
  // Tells the user that the elevation was refused.
  std::function<void(const std::string& text)> tell;

  std::optional<UpdateOutcome> operator()(const std::string& folder) const;
};

}  // namespace win
