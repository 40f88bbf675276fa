#pragma once

#include <windows.h>

#include <string>

#include "app/options.h"
#include "app/update_log.h"
#include "app/win32/controls.h"
#include "app/win32/dialog.h"
#include "app/wizard.h"
#include "app/wizard_autopilot.h"
#include "app/wizard_view.h"

// The updater's one dialog (template 102). It shows what the wizard asks for
// and forwards the timer and the control notifications to it; the wizard
// keeps the settings, the countdown and the chosen folder. The command line
// may give the folder (/D=, --path) and ask that nothing be asked (--yes);
// the autopilot then answers for the user.
class CUpdaterDlg : public win::Dialog, public WizardView {
 public:
  // `elevatedCopy`: this process is the elevated copy of a first one and
  // starts no other. `log` is told what happens.
  CUpdaterDlg(HWND parent, const Options& options, bool elevatedCopy, UpdateLog& log);
  ~CUpdaterDlg() override;

  // How the run ended, once the dialog has closed.
  UpdateOutcome Outcome() const { return wizard_.Outcome(); }
  const Wizard& GetWizard() const { return wizard_; }

  // WizardView.
  void SetCaption(const std::string& text) override;
  void SetText(Control control, const std::string& text) override;
  std::string GetText(Control control) override;
  void Show(Control control, bool visible) override;
  void Enable(Control control, bool enabled) override;
  void SetBarRange(Control bar, uint32_t low, uint32_t high) override;
  void SetBarPosition(Control bar, uint32_t position) override;
  int AddComboItem(const std::string& text) override;
  void SetComboItemData(int index, uintptr_t data) override;
  int GetComboSelection() override;
  uintptr_t GetComboItemData(int index) override;
  void AddLogLine(const std::string& line) override;
  void ShowMessage(const std::string& text) override;
  bool PickFolder(const std::string& title, std::string* path) override;
  void Close() override;

 protected:
  const win::MessageMap* GetMessageMap() const override;
  void DoDataExchange(win::DataExchange* exchange) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void OnPaint();
  HICON OnQueryDragIcon();
  void OnTimer(UINT_PTR timerId);
  void OnNext();
  void OnBrowse();
  void OnPathChanged();
  void OnPathKillFocus();
  void OnDestroy();

 private:
  win::Window* ControlWindow(Control control);
  WizardServices Services(bool elevatedCopy);
  // A message box owned by the dialog, unless nothing may be asked.
  void Tell(const std::string& text);
  static LRESULT CALLBACK NextButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // The Next button changes its meaning (hidden when the update starts,
  // Exit at the end). These count its changes and remember the count at
  // which the press now under way began, so that a click is only taken for
  // the button the user pressed (see OnNext).
  WNDPROC nextButtonBaseProc_ = nullptr;
  unsigned nextButtonChanges_ = 0;
  unsigned nextButtonPressedAt_ = 0;
  bool nextButtonPressed_ = false;

  HICON icon = nullptr;
  win::ListBox logList;
  win::Button nextButton;
  win::StaticText statusText;
  win::StaticText titleText;
  win::ComboBox installCombo;
  win::Edit pathEdit;
  win::Button browseButton;
  win::ProgressBar overallBar;
  win::ProgressBar phaseBar;
  win::Button cancelButton;

  const Options& options_;
  UpdateLog& log_;
  Wizard wizard_;
  WizardAutopilot autopilot_;
};
