#include "app/win32/updater_dlg.h"

#include <objbase.h>
#include <shlobj.h>

#include <iterator>
#include <vector>

#include "app/report_text.h"
#include "app/win32/elevation.h"
#include "app/wizard_services.h"
#include "platform/win32/wide_text.h"
#include "res/resource.h"

namespace {

constexpr UINT_PTR kTimerId = 12345;

// Next's text once the update has ended.
constexpr char kExit[] = "Exit";

// Where the buttons begin in the template, and the gap the status line
// keeps above them, in dialog units.
constexpr LONG kButtonsTop = 78;
constexpr LONG kGapAboveButtons = 2;

// The folder picker's flags: file-system folders only, a status line, an
// edit box and the resizable newer style.
constexpr UINT kBrowseFlags =
    BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;

std::string WindowCaption(HWND window) {
  wchar_t caption[256] = {};
  ::GetWindowTextW(window, caption, static_cast<int>(std::size(caption)));
  return platform::Narrow(caption);
}

AutopilotSettings DialogAutopilot(const Options& options) {
  AutopilotSettings settings;
  settings.folder = options.path;
  // Without --yes a folder given that is refused is left in the path field
  // for the user, and the end of the update waits for Exit as always.
  settings.askNothing = options.yes;
  settings.exitWhenFinished = options.yes;
  settings.folderOption = "/D=DIR";
  return settings;
}

}  // namespace

CUpdaterDlg::CUpdaterDlg(const Options& options, bool elevatedCopy, UpdateLog& log)
    : options_(options),
      log_(log),
      wizard_(*this, Services(elevatedCopy)),
      autopilot_(wizard_, DialogAutopilot(options),
                 [this](const std::string& text) { log_.Note(text); }) {
  icon_ = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_UPDATER));
  wizard_.dryRun = options.dryRun;
}

CUpdaterDlg::~CUpdaterDlg() = default;

WizardServices CUpdaterDlg::Services(bool elevatedCopy) {
  WizardServices services = DefaultWizardServices();
  services.events = &log_;
  // Exit waits for no deletions: a process of this program's own frees the
  // staging folder.
  services.runUpdate = &RunUpdateHandingOverCleanUp;
  if (!elevatedCopy) {
    services.handOver = [this](const std::string& folder) {
      win::ElevationHandOver handOver{options_, log_, window_, nullptr, nullptr};
      // While the copy runs, this dialog is out of the way and still.
      handOver.onStarted = [this] {
        ::KillTimer(window_, kTimerId);
        ::ShowWindow(window_, SW_HIDE);
      };
      handOver.tell = [this](const std::string& text) { Tell(text); };
      return handOver(folder);
    };
  }
  return services;
}

void CUpdaterDlg::Tell(const std::string& text) {
  if (!options_.yes)
    ::MessageBoxW(window_, platform::Widen(text).c_str(),
                  platform::Widen(WindowCaption(window_)).c_str(), MB_OK);
}

bool CUpdaterDlg::DoModal() {
  return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATER_DIALOG),
                           nullptr, &CUpdaterDlg::DialogProc, reinterpret_cast<LPARAM>(this)) != -1;
}

INT_PTR CALLBACK CUpdaterDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CUpdaterDlg*>(lParam);
    ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->window_ = window;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CUpdaterDlg*>(::GetWindowLongPtrW(window, DWLP_USER));
  if (self == nullptr)
    return FALSE;
  switch (message) {
    case WM_PAINT:
      return self->OnPaint();
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(self->OnQueryDragIcon());
    case WM_TIMER:
      self->OnTimer();
      return TRUE;
    case WM_COMMAND: {
      const int control = LOWORD(wParam);
      const UINT notification = HIWORD(wParam);
      if (control == IDC_PATH_EDIT && notification == EN_CHANGE) {
        self->OnPathChanged();
        return TRUE;
      }
      if (control == IDC_PATH_EDIT && notification == EN_KILLFOCUS) {
        self->OnPathKillFocus();
        return TRUE;
      }
      if (notification != BN_CLICKED)
        return FALSE;
      switch (control) {
        case IDC_NEXT:
          self->OnNext();
          return TRUE;
        case IDC_BROWSE:
          self->OnBrowse();
          return TRUE;
        case IDOK:
          self->OnOK();
          return TRUE;
        case IDCANCEL:
          self->OnCancel();
          return TRUE;
      }
      return FALSE;
    }
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, DWLP_USER, 0);
      self->window_ = nullptr;
      return FALSE;
  }
  return FALSE;
}

BOOL CUpdaterDlg::OnInitDialog() {
  // The controls are the template's; the wrappers only name them.
  logList_ = win::ListBox(::GetDlgItem(window_, IDC_LOG_LIST));
  nextButton_ = win::Control(::GetDlgItem(window_, IDC_NEXT));
  statusText_ = win::Control(::GetDlgItem(window_, IDC_STATUS_TEXT));
  titleText_ = win::Control(::GetDlgItem(window_, IDC_TITLE_TEXT));
  installCombo_ = win::ComboBox(::GetDlgItem(window_, IDC_INSTALL_COMBO));
  pathEdit_ = win::Control(::GetDlgItem(window_, IDC_PATH_EDIT));
  browseButton_ = win::Control(::GetDlgItem(window_, IDC_BROWSE));
  overallBar_ = win::ProgressBar(::GetDlgItem(window_, IDC_OVERALL_BAR));
  phaseBar_ = win::ProgressBar(::GetDlgItem(window_, IDC_PHASE_BAR));
  cancelButton_ = win::Control(::GetDlgItem(window_, IDCANCEL));

  ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));

  HWND next = nextButton_.Handle();
  ::SetWindowLongPtrW(next, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  nextButtonBaseProc_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
      next, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CUpdaterDlg::NextButtonProc)));

  // Only the title, the status line and Cancel are there at first; the
  // first bar is ready for the scan, the second for the update.
  ShowNext(false);
  installCombo_.Show(false);
  browseButton_.Show(false);
  pathEdit_.Show(false);
  overallBar_.Show(false);
  overallBar_.SetRange(0, kScanBarRange);
  phaseBar_.Show(false);
  phaseBar_.SetRange(0, kPhaseBarRange);

  ::SetTimer(window_, kTimerId, kTimerPeriodMs, nullptr);
  wizard_.OnInitDialog();
  autopilot_.Start();
  // The system gives the focus to the first control that takes it.
  return TRUE;
}

bool CUpdaterDlg::NextAvailable() const {
  return nextButton_.IsShown() && ::IsWindowEnabled(nextButton_.Handle()) != FALSE;
}

void CUpdaterDlg::OnOK() {
  // Enter goes on where Next would: with the typed folder, with the chosen
  // installation, or Exit at the end. Where Next is hidden or disabled (a
  // folder not accepted, the update running, the run finishing) it does
  // nothing; ending the program in the middle of the update would leave a
  // half-updated installation behind.
  if (!NextAvailable() || wizard_.IsUpdateRunning() || wizard_.IsFinishing())
    return;
  OnNext();
}

void CUpdaterDlg::OnCancel() {
  // Escape is Cancel while Cancel is shown; at the end it is Exit. While the
  // update runs, and after Exit while it clears up, it does nothing.
  if (wizard_.IsUpdateRunning() || wizard_.IsFinishing())
    return;
  wizard_.OnCancel();
}

bool CUpdaterDlg::OnPaint() {
  if (!::IsIconic(window_))
    return false;
  PAINTSTRUCT paint;
  HDC context = ::BeginPaint(window_, &paint);
  ::SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
  int iconWidth = ::GetSystemMetrics(SM_CXICON);
  int iconHeight = ::GetSystemMetrics(SM_CYICON);
  RECT client;
  ::GetClientRect(window_, &client);
  int x = (client.right - client.left - iconWidth + 1) / 2;
  int y = (client.bottom - client.top - iconHeight + 1) / 2;
  ::DrawIcon(context, x, y, icon_);
  ::EndPaint(window_, &paint);
  return true;
}

HICON CUpdaterDlg::OnQueryDragIcon() {
  return icon_;
}

void CUpdaterDlg::OnTimer() {
  wizard_.OnTimer();
  // A question left open is the user's: the dialog's controls ask it.
  autopilot_.AfterTick();
}

void CUpdaterDlg::OnNext() {
  // A press on Next in path entry starts the update as the path field loses
  // the focus, and the update hides the button; the button still reports the
  // click when it is released. If the worker has finished by then, the
  // button has come back as Exit, and that one click would end the program
  // before the user ever saw how the update went. So a mouse or space-bar
  // click counts only if the button has not changed since it was pressed,
  // and a hidden button is never clicked.
  bool pressChanged = nextButtonPressed_ && nextButtonPressedAt_ != nextButtonChanges_;
  nextButtonPressed_ = false;
  if (pressChanged || !nextButton_.IsShown())
    return;
  if (wizard_.Question() == OpenQuestion::kChooseInstallation) {
    // Each item carries the index of its entry in the list offered.
    const int selection = installCombo_.Selection();
    wizard_.OnInstallationSelected(
        selection < 0 ? -1 : static_cast<int>(installCombo_.ItemData(selection)));
  }
  wizard_.OnNext();
}

LRESULT CALLBACK CUpdaterDlg::NextButtonProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* self = reinterpret_cast<CUpdaterDlg*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  const bool space = wParam == VK_SPACE;
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK ||
      (message == WM_KEYDOWN && space)) {
    self->nextButtonPressed_ = true;
    self->nextButtonPressedAt_ = self->nextButtonChanges_;
  }
  LRESULT result = ::CallWindowProcW(self->nextButtonBaseProc_, window, message, wParam, lParam);
  // The click, if any, has been reported while the release was handled.
  if (message == WM_LBUTTONUP || (message == WM_KEYUP && space))
    self->nextButtonPressed_ = false;
  return result;
}

void CUpdaterDlg::OnBrowse() {
  wizard_.OnBrowse();
}

void CUpdaterDlg::OnPathChanged() {
  wizard_.OnPathChanged(pathEdit_.Text());
}

void CUpdaterDlg::OnPathKillFocus() {
  wizard_.OnPathKillFocus();
}

void CUpdaterDlg::ShowNext(bool visible) {
  if (nextButton_.IsShown() != visible)
    ++nextButtonChanges_;
  nextButton_.Show(visible);
}

void CUpdaterDlg::SetNextText(const std::string& text) {
  if (nextButton_.Text() != text)
    ++nextButtonChanges_;
  nextButton_.SetText(text);
}

void CUpdaterDlg::ShowTitle(const std::string& title) {
  ::SetWindowTextW(window_, platform::Widen(title).c_str());
  titleText_.SetText(title);
  titleText_.Show(true);
}

void CUpdaterDlg::ShowStatus(const std::string& text) {
  statusText_.SetText(text);
}

void CUpdaterDlg::ShowScanProgress(uint32_t position, uint32_t /*foldersSearched*/,
                                   const std::string& /*folder*/) {
  // The status line names the folder; the bar goes round as folders are
  // listed.
  if (!overallBar_.IsShown()) {
    overallBar_.SetRange(0, kScanBarRange);
    overallBar_.Show(true);
  }
  overallBar_.SetPosition(position);
}

void CUpdaterDlg::HideScanProgress() {
  overallBar_.Show(false);
}

void CUpdaterDlg::OfferChoice(const std::vector<std::string>& installations) {
  // The combo box sorts its items itself; each carries the index of its
  // entry in the list offered, which is what the choice reports.
  installCombo_.Clear();
  for (size_t i = 0; i < installations.size(); ++i)
    installCombo_.SetItemData(installCombo_.AddString(installations[i]), i);
  installCombo_.Show(true);
  ShowNext(true);
}

void CUpdaterDlg::AskForFolder() {
  // The path field keeps what it holds: a folder given on the command line
  // that was refused stays there for the user to correct.
  browseButton_.Show(true);
  pathEdit_.Show(true);
  ShowNext(true);
}

void CUpdaterDlg::ShowFolder(const std::string& folder) {
  // The field reports the change itself (EN_CHANGE), as it does for typing.
  pathEdit_.SetText(folder);
}

void CUpdaterDlg::AllowNext(bool allowed) {
  nextButton_.Enable(allowed);
}

void CUpdaterDlg::ShowUpdateStarted() {
  // The control with the focus (the path field, the choice, Next) is about
  // to go; the dialog keeps the focus itself, so that it stays the active
  // window and the keys still reach it.
  ::SetFocus(window_);
  ShowNext(false);
  installCombo_.Show(false);
  browseButton_.Show(false);
  pathEdit_.Show(false);
  overallBar_.SetRange(0, kOverallBarRange);
  overallBar_.SetPosition(0);
  overallBar_.Show(true);
  phaseBar_.SetRange(0, kPhaseBarRange);
  phaseBar_.SetPosition(0);
  phaseBar_.Show(true);
  // Once the update runs, nothing can be cancelled.
  cancelButton_.Show(false);
}

void CUpdaterDlg::ShowUpdateProgress(uint32_t overall, uint32_t phase) {
  overallBar_.SetPosition(overall);
  phaseBar_.SetPosition(phase);
}

void CUpdaterDlg::GrowStatusText() {
  if (statusGrown_)
    return;
  statusGrown_ = true;
  // From the status line's top down to just above the buttons: room for
  // the summary, the first failure, the log's place and the recovery line.
  RECT bottom{0, kButtonsTop - kGapAboveButtons, 0, 0};
  ::MapDialogRect(window_, &bottom);
  HWND status = statusText_.Handle();
  RECT shown;
  ::GetWindowRect(status, &shown);
  ::MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&shown), 2);
  if (bottom.top > shown.bottom) {
    ::SetWindowPos(status, nullptr, 0, 0, shown.right - shown.left, bottom.top - shown.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // A path longer than the line is broken where it has to be rather than
  // cut off.
  ::SetWindowLongPtrA(status, GWL_STYLE, ::GetWindowLongPtrA(status, GWL_STYLE) | SS_EDITCONTROL);
  ::InvalidateRect(window_, nullptr, TRUE);
}

void CUpdaterDlg::ShowResult(const std::string& text) {
  overallBar_.Show(false);
  phaseBar_.Show(false);
  SetNextText(kExit);
  if (!wizard_.IsFinishing())
    nextButton_.Enable(true);
  ShowNext(true);
  // A failure names what stopped it first and where the log lists the
  // rest.
  std::string shown = text;
  const UpdateReport& report = wizard_.Report();
  if (!report.Succeeded() && !report.failures.empty()) {
    shown += "\n" + FirstFailureText(report);
    if (log_.IsOpen())
      shown += "\nLog: " + log_.Path();
  }
  if (shown == result_)
    return;
  result_ = shown;
  GrowStatusText();
  statusText_.SetText(shown);
  // Exit is the one thing left to do: it takes the focus, so that Enter or
  // the space bar press it.
  ::SendMessageA(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(nextButton_.Handle()), TRUE);
}

void CUpdaterDlg::ShowFinishing(const std::string& text) {
  // Exit has been taken: it cannot be taken again, and the dialog closes by
  // itself once the update has cleared up.
  nextButton_.Enable(false);
  const std::string shown = result_.empty() ? text : result_ + "\n" + text;
  if (statusText_.Text() != shown)
    statusText_.SetText(shown);
}

void CUpdaterDlg::AddLogLine(const std::string& line) {
  logList_.AddString(line);
}

void CUpdaterDlg::ShowMessage(const std::string& text) {
  // The wizard has logged it.
  Tell(text);
}

bool CUpdaterDlg::PickFolder(const std::string& title, std::string* path) {
  const std::wstring wideTitle = platform::Widen(title);
  BROWSEINFOW browse{};
  browse.hwndOwner = window_;
  browse.lpszTitle = wideTitle.c_str();
  browse.ulFlags = kBrowseFlags;
  LPITEMIDLIST chosen = ::SHBrowseForFolderW(&browse);
  if (chosen == nullptr)
    return false;
  // Room for a long path, which the shell gives in full.
  std::vector<wchar_t> folder(32768, L'\0');
  bool converted = ::SHGetPathFromIDListEx(chosen, folder.data(), static_cast<DWORD>(folder.size()),
                                           GPFIDL_DEFAULT) != FALSE;
  // The shell allocates the list with the task allocator.
  ::CoTaskMemFree(chosen);
  // A choice that is no file-system folder (the picker is asked for those
  // only) leaves the chosen folder as it was.
  if (!converted)
    return false;
  *path = platform::Narrow(folder.data());
  return true;
}

void CUpdaterDlg::Close() {
  ::EndDialog(window_, IDOK);
}
