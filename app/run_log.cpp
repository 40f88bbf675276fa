#include "app/run_log.h"

#include "platform/resources.h"

#ifndef QUILL_VERSION
#define QUILL_VERSION "unknown"
#endif

void OpenRunLog(UpdateLog& log, const Options& options, const std::string& stem) {
  if (!options.log.empty())
    log.Open(options.log);
  else if (options.silent)
    log.OpenInTemporaryFolder(stem);
  log.Note(std::string("Quillmar updater ") + QUILL_VERSION + ", process " +
           std::to_string(platform::ProcessId()) + ", started: " + platform::ExecutablePath() +
           (options.commandLine.empty() ? "" : " " + options.commandLine));
}

void LogRunEnd(UpdateLog& log, const Wizard& wizard, UpdateOutcome outcome) {
  std::string summary;
  if (wizard.State() == WizardState::kFinished && !wizard.HasEnded()) {
    const UpdateReport& report = wizard.Report();
    for (const platform::OsError& failure : report.failures)
      log.Failure(failure);
    summary = report.summary;
  }
  log.End(outcome, summary);
}

std::string RunSummary(const std::string& title, UpdateOutcome outcome, const UpdateLog& log) {
  std::string line = (title.empty() ? std::string("Quillmar update") : title) + ": " +
                     RowOf(outcome).name + " (exit code " + std::to_string(ExitCode(outcome)) +
                     ").";
  if (log.IsOpen())
    line += " Log: " + log.Path();
  return line;
}
