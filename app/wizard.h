#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run_threads.h"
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

// The question the wizard waits on for a person to answer.
enum class OpenQuestion { kNone, kChooseInstallation, kEnterPath };

// The updater's wizard, free of any window system. A front end (the Win32
// dialog, the terminal, the silent run) owns one Wizard, implements
// WizardView for it, calls OnInitDialog once at start-up and OnTimer every
// 200 ms, and forwards what the user does; everything else happens here, on
// the front end's one thread. The wizard owns the run: its status block,
// which it shares with the scan thread and the update worker it starts.
class Wizard {
 public:
  Wizard(WizardView& view, WizardServices services);
  // Waits for the update worker, if it still runs; a scan still running is
  // asked to stop and left to end on its own.
  ~Wizard();
  Wizard(const Wizard&) = delete;
  Wizard& operator=(const Wizard&) = delete;

  // Start-up, after the front end has started its timer: loads the
  // settings, enters the first state, shows the title and the "By: " line
  // and sets the countdown.
  void OnInitDialog();

  // Copies the package's settings resource into `settings` and adds the one
  // diagnostic line to the view.
  void LoadSettings();

  // One tick of the 200 ms timer.
  void OnTimer();
  // Next (Exit in the last state).
  void OnNext();
  // The folder picker ("...").
  void OnBrowse();
  // The path field's text is now `text`.
  void OnPathChanged(const std::string& text);
  // The path field has lost the focus: the same as Next.
  void OnPathKillFocus();
  // The user chose entry `index` of the installations offered (-1: none).
  void OnInstallationSelected(int index);
  // The OK command (Exit at the end): closes both thread handles and the
  // view once the update worker has returned, so that the installer script
  // it launches last is started and the staging folder it clears last is
  // gone. While the worker still clears up, the view shows that the run is
  // finishing, and the tick after the worker has returned closes it; the
  // front end's thread never waits for the worker.
  void OnOK();
  // The cancel command. Ignored while the update runs; in the last state it
  // ends the run as Exit does.
  void OnCancel();

  // For front ends that answer in straight lines rather than control by
  // control: gives `folder` as typed and goes on, as path entry would.
  // True if the wizard took it (the update started, or the run ended);
  // false if the folder is refused and the wizard still asks.
  bool EnterFolder(const std::string& folder);
  // Why `folder` is not taken, to follow its path in a sentence: its
  // version code and the one the update is for, or that it already holds
  // this update (see VersionRefusalText).
  std::string RefusalOf(const std::string& folder) const;
  // Puts `folder` into the path field as if typed, without going on.
  void TypeFolder(const std::string& folder);
  // Chooses entry `index` of the installations offered and goes on.
  void ChooseInstallation(int index);

  // Asks the running update to stop: before its first change to the
  // installation it ends with nothing changed; during its changes it undoes
  // them; once they are all made it completes. It ends as usual, with its
  // report.
  void StopUpdate();

  // True while the update runs (states 5, 8 and 10). Ending the program then
  // would leave a half-updated installation, so the front ends ignore their
  // OK and cancel commands meanwhile.
  bool IsUpdateRunning() const;
  // True once StopUpdate has asked the update to stop.
  bool IsStopping() const { return stopAsked_; }
  // True from Exit until the view closes, while the worker clears up.
  bool IsFinishing() const { return finishing_ && !closed_; }

  // The state the threads have handed over, for the front ends to follow.
  WizardState State() const;
  // The question left to a person, if any.
  OpenQuestion Question() const;
  // What the update did; complete once State() is kFinished.
  const UpdateReport& Report() const;
  // The installations offered, in the order the choice shows them.
  const std::vector<std::string>& FoundInstallations() const { return offered_; }
  // The update worker's handle while it runs, for a front end that waits on
  // it; null before it starts and after Exit.
  platform::ThreadHandle WorkerThread() const;

  // Ends the run without an update (a question nobody may answer, a folder
  // refused): closes the view as OnOK does, and Outcome() becomes `outcome`.
  void EndRun(UpdateOutcome outcome);
  // True once EndRun has ended the run.
  bool HasEnded() const { return endOutcome_.has_value(); }
  // True once the wizard has closed the view.
  bool IsClosed() const { return closed_; }
  // How the run ended, once the view is closed: the outcome EndRun or the
  // hand-over gave, else the update's own outcome when it ran, else
  // kCancelled (the user closed the wizard before the update).
  UpdateOutcome Outcome() const;
  // Where the wizard tells what it finds and chooses.
  UpdateEvents& Events() const { return events_; }

  // Hides the selection, hands selectedPath to the update and starts the
  // update worker.
  void StartUpdate();
  // Shows the path field, the folder picker and Next.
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
  // A dry run: the update stops once the plan is proven, changing nothing.
  bool dryRun = false;

 private:
  void CopySettingsToStatus();
  bool AcceptsFolder(const std::string& folder) const;
  void EnableNextForPath();
  void ShowScanResult();
  void PlaceUpdateBars();
  void EnterPathAfterCountdown();
  void CloseView();
  void ShowFinishing();
  std::string ResultText() const;

  WizardView& view_;
  WizardServices services_;
  UpdateEvents& events_;
  std::shared_ptr<RunShared> run_;
  UpdateStatus& status_;
  std::vector<std::string> offered_;
  int selected_ = -1;
  bool pathEntryShown_ = false;
  bool closed_ = false;
  bool finishing_ = false;
  bool stopAsked_ = false;
  // Where the overall bar was last placed; it stays there while the
  // changes are undone.
  uint32_t shownOverall_ = 0;
  // The damaged package's messages: not shown yet, one of them open, or
  // all shown.
  enum class PackageMessages { kPending, kOpen, kShown };
  PackageMessages packageMessages_ = PackageMessages::kPending;
  std::optional<UpdateOutcome> endOutcome_;
};
