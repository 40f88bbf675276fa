#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/update_log.h"
#include "app/win32/controls.h"
#include "app/wizard.h"
#include "app/wizard_autopilot.h"
#include "app/wizard_view.h"

// The updater's one dialog (template 102). It shows what the wizard asks for
// on its controls and forwards the timer and what the user does to it; the
// wizard keeps the settings, the countdown and the chosen folder. The
// command line may give the folder (/D=, --path) and ask that nothing be
// asked (--yes); the autopilot then answers for the user.
class CUpdaterDlg : public WizardView {
 public:
  // `elevatedCopy`: this process is the elevated copy of a first one and
  // starts no other. `log` is told what happens.
  CUpdaterDlg(const Options& options, bool elevatedCopy, UpdateLog& log);
  ~CUpdaterDlg() override;
  CUpdaterDlg(const CUpdaterDlg&) = delete;
  CUpdaterDlg& operator=(const CUpdaterDlg&) = delete;

  // Shows the dialog and returns once it has closed; false if it could not
  // be created.
  bool DoModal();

  // How the run ended, once the dialog has closed.
  UpdateOutcome Outcome() const { return wizard_.Outcome(); }
  const Wizard& GetWizard() const { return wizard_; }

  // WizardView: each intent as the dialog's controls show it.
  void ShowTitle(const std::string& title) override;
  void ShowStatus(const std::string& text) override;
  void ShowScanProgress(uint32_t position, uint32_t foldersSearched,
                        const std::string& folder) override;
  void HideScanProgress() override;
  void OfferChoice(const std::vector<std::string>& installations) override;
  void AskForFolder() override;
  void ShowFolder(const std::string& folder) override;
  void AllowNext(bool allowed) override;
  void ShowUpdateStarted() override;
  void ShowUpdateProgress(uint32_t overall, uint32_t phase) override;
  void ShowResult(const std::string& text) override;
  void ShowFinishing(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  bool PickFolder(const std::string& title, std::string* path) override;
  void AddLogLine(const std::string& line) override;
  void Close() override;

 private:
  // The dialog's one window procedure: each message it takes goes to its
  // handler below; what none takes goes to the system's default dialog
  // handling.
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK NextButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  BOOL OnInitDialog();
  // Draws the icon while the dialog is minimised; false leaves the painting
  // to the system otherwise.
  bool OnPaint();
  HICON OnQueryDragIcon();
  void OnTimer();
  void OnNext();
  void OnBrowse();
  void OnPathChanged();
  void OnPathKillFocus();
  // The OK command: Enter, which reaches the hidden default button. It
  // means Next where Next is shown and can be pressed, and nothing
  // elsewhere.
  void OnOK();
  // The cancel command: the Cancel button or Escape. Ignored while the
  // update runs or finishes.
  void OnCancel();
  // Whether Next is shown and can be pressed.
  bool NextAvailable() const;
  // Gives the status line the room below it, down to the buttons, once the
  // controls that share that room have gone.
  void GrowStatusText();

  // Shows or hides Next and sets its text, counting each change of either
  // (see nextButtonChanges_).
  void ShowNext(bool visible);
  void SetNextText(const std::string& text);

  WizardServices Services(bool elevatedCopy);
  // A message box owned by the dialog, unless nothing may be asked.
  void Tell(const std::string& text);

  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  win::ListBox logList_;
  win::Control nextButton_;
  win::Control statusText_;
  win::Control titleText_;
  win::ComboBox installCombo_;
  win::Control pathEdit_;
  win::Control browseButton_;
  win::ProgressBar overallBar_;
  win::ProgressBar phaseBar_;
  win::Control cancelButton_;

  // The Next button changes its meaning (hidden when the update starts,
  // Exit at the end). These count its changes and remember the count at
  // which the press now under way began, so that a click is only taken for
  // the button the user pressed (see OnNext).
  WNDPROC nextButtonBaseProc_ = nullptr;
  unsigned nextButtonChanges_ = 0;
  unsigned nextButtonPressedAt_ = 0;
  bool nextButtonPressed_ = false;

  // The result as last shown, which stays above what finishing says.
  std::string result_;
  bool statusGrown_ = false;

  const Options& options_;
  UpdateLog& log_;
  Wizard wizard_;
  WizardAutopilot autopilot_;
};
