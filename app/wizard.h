#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/wizard_services.h"
#include "app/wizard_view.h"
#include "package/settings_record.h"
#include "status/update_report.h"
#include "status/wizard_state.h"

// Ticks that the wizard waits before it asks for the folder (no scan) or
// before it shows the scan's progress text.
inline constexpr uint32_t kCountdownTicks = 15;
// The period at which the front ends call OnTimer.
inline constexpr int kTimerPeriodMs = 200;

// Ranges of the two progress bars.
inline constexpr uint32_t kScanBarRange = 10000;
inline constexpr uint32_t kOverallBarRange = 4400;
inline constexpr uint32_t kPhaseBarRange = 1000;

// The updater's wizard, free of any window system. A front end (the Win32
// dialog, the terminal) owns one Wizard, implements WizardView for it, calls
// OnInitDialog once at start-up, OnTimer every 200 ms, and forwards the
// control notifications; everything else happens here, on the front end's
// one thread.
class Wizard {
 public:
  Wizard(WizardView& view, WizardServices services);

  // Dialog start-up, after the front end has started its timer: loads the
  // settings, hides the controls that the first states do not use, gives the
  // bars their ranges, enters the first state, shows the title and the
  // "By: " line and sets the countdown.
  void OnInitDialog();

  // Copies the package's settings resource into `settings` and adds the one
  // diagnostic line to the view's hidden list.
  void LoadSettings();

  // One tick of the 200 ms timer.
  void OnTimer();
  // Next button (Exit in the last state).
  void OnNext();
  // The "..." button.
  void OnBrowse();
  // The path field's text has changed.
  void OnPathChanged();
  // The path field has lost the focus: the same as a click on Next.
  void OnPathKillFocus();
  // The dialog's OK command (Enter, or Exit at the end): waits for the update
  // worker to return, so that the installer script it launches last is
  // started, closes both thread handles and closes the view.
  void OnOK();
  // The dialog's cancel command (the Cancel button or Escape). Ignored while
  // the update runs; in the last state it ends the dialog as Exit does.
  void OnCancel();

  // Asks the running update to stop: before its first change to the
  // installation it ends with nothing changed; during its changes it undoes
  // them; once they are all made it completes. It ends as usual, with its
  // report.
  void StopUpdate();

  // True while the update runs (states 5, 8 and 10). Ending the program then
  // would leave a half-updated installation, so the front ends ignore their
  // OK and cancel commands meanwhile.
  bool IsUpdateRunning() const;

  // The state the threads have handed over, for the front ends to follow.
  WizardState State() const;
  // What failed in the update; complete once State() is kFinished.
  const UpdateReport& Report() const;
  // The installations the scan found, in the order the combo box shows them;
  // complete once the scan has handed its results over.
  std::vector<std::string> FoundInstallations() const;
  // True once path entry is shown: the wizard waits for a folder.
  bool PathEntryShown() const { return pathEntryShown_; }

  // Ends the run without an update (a question nobody may answer, a folder
  // refused): closes the view as OnOK does, and Outcome() becomes `outcome`.
  void EndRun(UpdateOutcome outcome);
  // True once EndRun has ended the run.
  bool HasEnded() const { return endOutcome_.has_value(); }
  // How the run ended, once the view is closed: the outcome EndRun or the
  // hand-over gave, else the update's own outcome when it ran, else
  // kCancelled (the user closed the wizard before the update).
  UpdateOutcome Outcome() const;
  // Where the wizard tells what it finds and chooses.
  UpdateEvents& Events() const { return events_; }

  // Hides the selection controls, hands selectedPath to the status block and
  // starts the update worker.
  void StartUpdate();
  // Shows the path field, the "..." button and Next.
  void ShowPathEntry();
  // Lets the user pick a folder; a chosen folder becomes selectedPath, and
  // the path field shows selectedPath in either case.
  void BrowseForFolder();

  // Ticks left before path entry (no scan) or before the scan's folder is
  // shown.
  uint32_t countdown = 0;
  // The installation folder chosen or typed.
  std::string selectedPath;
  // The package settings, filled by LoadSettings.
  UpdateSettings settings;
  // A dry run: the worker stops once the plan is proven, changing nothing.
  bool dryRun = false;

 private:
  void CopySettingsToStatus();
  void EnableNextForPath();
  void ShowResult();
  void PlaceUpdateBars();
  void EnterPathAfterCountdown();

  WizardView& view_;
  WizardServices services_;
  UpdateEvents& events_;
  bool pathEntryShown_ = false;
  std::optional<UpdateOutcome> endOutcome_;
};
