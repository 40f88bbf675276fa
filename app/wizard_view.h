#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the wizard asks of a front end, in terms of what to show and what to
// ask, not of controls. The Win32 dialog maps each call to its controls; the
// terminal and the silent front ends implement them directly; tests record
// them. Every call comes on the front end's own thread, from the wizard's
// handlers.
class WizardView {
 public:
  virtual ~WizardView() = default;

  // The package's title: the window's caption and the title line.
  virtual void ShowTitle(const std::string& title) = 0;
  // The status line. A second line may follow a '\n'.
  virtual void ShowStatus(const std::string& text) = 0;

  // The scan runs: its bar shows `position` of kScanBarRange, which goes
  // round as folders are listed; `foldersSearched` folders have been listed
  // so far, and `folder` is the one being listed now (empty before the
  // first). A front end without a bar shows the count and the folder.
  virtual void ShowScanProgress(uint32_t position, uint32_t foldersSearched,
                                const std::string& folder) = 0;
  // The scan is over: its bar goes.
  virtual void HideScanProgress() = 0;

  // Asks the user to choose one of `installations`, in this order, with
  // Next; nothing is chosen yet. The front end reports the choice through
  // Wizard::OnInstallationSelected with the index into this list.
  virtual void OfferChoice(const std::vector<std::string>& installations) = 0;
  // Asks the user for the installation's folder: a path field that keeps
  // what it holds, a folder picker and Next. The front end reports the
  // field's text through Wizard::OnPathChanged.
  virtual void AskForFolder() = 0;
  // The path field now holds `folder` (the folder picker's choice). The
  // front end reports it back through Wizard::OnPathChanged as any change.
  virtual void ShowFolder(const std::string& folder) = 0;
  // Whether the user may go on (Next) with what is chosen or typed.
  virtual void AllowNext(bool allowed) = 0;

  // The update has begun: the choice or the path field go, nothing can be
  // cancelled any more, and both bars are shown from 0.
  virtual void ShowUpdateStarted() = 0;
  // How far the update has come: `overall` of kOverallBarRange, `phase` of
  // kPhaseBarRange; positions above a range show a full bar.
  virtual void ShowUpdateProgress(uint32_t overall, uint32_t phase) = 0;
  // The end: the bars go, the status line reads `text`, and the only thing
  // left to do is Exit (Next).
  virtual void ShowResult(const std::string& text) = 0;

  // Exit was taken while the update still clears up after itself; `text`
  // says what it does ("Finishing: removing the staging folder…"). Exit
  // cannot be taken again, and the wizard closes the view once the
  // clearing up has ended. The result stays readable where it can.
  virtual void ShowFinishing(const std::string& text) = 0;

  // A message the user acknowledges; returns when that is done.
  virtual void ShowMessage(const std::string& text) = 0;
  // Lets the user pick a folder titled `title`; true with `path` set if
  // one was chosen.
  virtual bool PickFolder(const std::string& title, std::string* path) = 0;
  // The one diagnostic line of the run, for support rather than users.
  virtual void AddLogLine(const std::string& line) = 0;

  // The run is over: the front end ends.
  virtual void Close() = 0;
};
