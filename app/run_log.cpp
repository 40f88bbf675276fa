/*
 * Writes the first and last entries of a run's log and words its result for the console.
 * OpenRunLog comes before the run; the others read the wizard after it. They use its report only
 * when the state is kFinished and HasEnded() is false.
 */
#include "app/run_log.h"

#include "app/report_text.h"
#include "platform/resources.h"

#ifndef QUILL_VERSION
#define QUILL_VERSION "unknown"
#endif

namespace {

bool FinishedDryRun(const Wizard& wizard) {
  return wizard.State() == WizardState::kFinished && !wizard.HasEnded() && wizard.Report().dryRun;
}

}  // namespace

void OpenRunLog(UpdateLog& log, const Options& options, const std::string& stem, bool alwaysKeep) {
  // A named file wins, even for a silent run. Otherwise, without silent or alwaysKeep, nothing is
  // opened here.
  if (!options.log.empty())
    log.Open(options.log);
  else if (options.silent || alwaysKeep)
    log.OpenInTemporaryFolder(stem);
  log.Note(std::string("Quillmar updater ") + QUILL_VERSION + ", process " +
           std::to_string(platform::ProcessId()) + ", started: " + platform::ExecutablePath() +
           (options.commandLine.empty() ? "" : " " + options.commandLine));
}

void LogRunEnd(UpdateLog& log, const Wizard& wizard, UpdateOutcome outcome) {
  // The failures were logged as they happened.
  std::string summary;
  if (wizard.State() == WizardState::kFinished && !wizard.HasEnded())
    summary = SummaryText(wizard.Report());
  log.End(outcome, summary, FinishedDryRun(wizard));
}

std::string RunSummary(const Wizard& wizard, UpdateOutcome outcome, const UpdateLog& log) {
  const std::string& title = wizard.settings.title;
  // A dry run can also end as kUpdated, whose row name would read like a real update. Only the
  // wording changes; the exit code stays that of kUpdated.
  const bool wouldStart = FinishedDryRun(wizard) && outcome == UpdateOutcome::kUpdated;
  std::string line = (title.empty() ? std::string("Quillmar update") : title) + ": " +
                     (wouldStart ? "dry run, the update would start" : RowOf(outcome).name) +
                     " (exit code " + std::to_string(ExitCode(outcome)) + ").";
  if (log.IsOpen())
    line += " Log: " + log.Path();
  return line;
}

std::vector<std::string> DryRunLines(const Wizard& wizard) {
  std::vector<std::string> lines;
  // The outcome is not looked at, so a dry run that failed still lists what its report holds.
  if (!FinishedDryRun(wizard))
    return lines;
  const UpdateReport& report = wizard.Report();
  if (!report.wholeRemovalItem.empty())
    lines.push_back(DescribeWholeRemoval(report.wholeRemovalItem, report.wholeRemovalFolder));
  for (const PlannedChange& change : wizard.Report().plan)
    lines.push_back("Would " + DescribePlannedChange(change));
  return lines;
}
