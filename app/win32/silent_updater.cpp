#include "app/win32/silent_updater.h"

#include "app/headless_run.h"
#include "app/run_log.h"
#include "app/update_log.h"
#include "app/win32/console_output.h"
#include "app/win32/elevation.h"
#include "app/wizard_services.h"
#include "platform/shell.h"

namespace win {

UpdateOutcome RunSilentUpdater(const Options& options, bool elevatedCopy) {
  // A log that cannot be written can only be reported on a console.
  UpdateLog log([](const std::string& problem) { WriteToConsole(problem + "\n"); });
  OpenRunLog(log, options, "QuillmarUpdater");
  if (elevatedCopy)
    log.Note("This is the elevated copy; it starts no other");
  // The installation's driver script runs without its console window.
  platform::SetShellWindowsShown(false);

  WizardServices services = DefaultWizardServices();
  services.events = &log;
  // The staging folder is freed by a process of this program's own, so that
  // neither the deployment tool nor the user waits for thousands of
  // deletions after the result.
  services.runUpdate = &RunUpdateHandingOverCleanUp;
  if (!elevatedCopy)
    services.handOver = ElevationHandOver{options, log, nullptr, nullptr, nullptr};

  AutopilotSettings autopilot;
  autopilot.folder = options.path;
  autopilot.askNothing = true;
  autopilot.exitWhenFinished = true;
  autopilot.folderOption = "/D=DIR";
  // The wizard notes its own messages in the log.
  QuietView view;
  HeadlessRun run(view, services, autopilot);
  run.GetWizard().dryRun = options.dryRun;
  UpdateOutcome outcome = run.Run();
  LogRunEnd(log, run.GetWizard(), outcome);
  WriteToConsole(RunSummary(run.GetWizard(), outcome, log) + "\n");
  return outcome;
}

}  // namespace win
