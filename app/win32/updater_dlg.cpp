#include "app/win32/updater_dlg.h"

#include <shlobj.h>

#include <iterator>
#include <vector>

#include "app/win32/elevation.h"
#include "app/wizard_services.h"
#include "platform/message_box.h"
#include "res/resource.h"

namespace {

constexpr UINT_PTR kTimerId = 12345;

static_assert(IDC_LOG_LIST == static_cast<int>(Control::kLogList));
static_assert(IDC_NEXT == static_cast<int>(Control::kNextButton));
static_assert(IDC_STATUS_TEXT == static_cast<int>(Control::kStatusText));
static_assert(IDC_TITLE_TEXT == static_cast<int>(Control::kTitleText));
static_assert(IDC_INSTALL_COMBO == static_cast<int>(Control::kInstallCombo));
static_assert(IDC_PATH_EDIT == static_cast<int>(Control::kPathEdit));
static_assert(IDC_BROWSE == static_cast<int>(Control::kBrowseButton));
static_assert(IDC_OVERALL_BAR == static_cast<int>(Control::kOverallBar));
static_assert(IDC_PHASE_BAR == static_cast<int>(Control::kPhaseBar));

// The folder picker's flags: file-system folders only, a status line, an
// edit box and the resizable newer style.
constexpr UINT kBrowseFlags =
    BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;

std::string WindowCaption(HWND window) {
  char caption[256] = {};
  ::GetWindowTextA(window, caption, static_cast<int>(std::size(caption)));
  return caption;
}

AutopilotSettings DialogAutopilot(const Options& options) {
  AutopilotSettings settings;
  settings.folder = options.path;
  // Without --yes a folder given that is refused is left in the path field
  // for the user, and the end of the update waits for Exit as always.
  settings.askNothing = options.yes;
  settings.exitWhenFinished = options.yes;
  return settings;
}

}  // namespace

CUpdaterDlg::CUpdaterDlg(HWND parent, const Options& options, bool elevatedCopy, UpdateLog& log)
    : win::Dialog(IDD_UPDATER_DIALOG, parent),
      options_(options),
      log_(log),
      wizard_(*this, Services(elevatedCopy)),
      autopilot_(wizard_, *this, DialogAutopilot(options),
                 [this](const std::string& text) { log_.Note(text); }) {
  icon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_UPDATER));
  wizard_.dryRun = options.dryRun;
}

WizardServices CUpdaterDlg::Services(bool elevatedCopy) {
  WizardServices services = DefaultWizardServices();
  services.events = &log_;
  if (!elevatedCopy) {
    services.handOver = [this](const std::string& folder) {
      win::ElevationHandOver handOver{options_, log_, Handle(), nullptr, nullptr};
      // While the copy runs, this dialog is out of the way and still.
      handOver.onStarted = [this] {
        ::KillTimer(Handle(), kTimerId);
        ::ShowWindow(Handle(), SW_HIDE);
      };
      handOver.tell = [this](const std::string& text) { Tell(text); };
      return handOver(folder);
    };
  }
  return services;
}

void CUpdaterDlg::Tell(const std::string& text) {
  if (!options_.yes)
    ::MessageBoxA(Handle(), text.c_str(), WindowCaption(Handle()).c_str(), MB_OK);
}

CUpdaterDlg::~CUpdaterDlg() = default;

const win::MessageMap* CUpdaterDlg::GetMessageMap() const {
  static const win::MessageMapEntry entries[] = {
      win::OnMessage(WM_PAINT, &CUpdaterDlg::OnPaint),
      win::OnQueryDragIconMessage(&CUpdaterDlg::OnQueryDragIcon),
      win::OnTimerMessage(&CUpdaterDlg::OnTimer),
      win::OnCommand(IDC_NEXT, BN_CLICKED, &CUpdaterDlg::OnNext),
      win::OnCommand(IDC_BROWSE, BN_CLICKED, &CUpdaterDlg::OnBrowse),
      win::OnCommand(IDC_PATH_EDIT, EN_CHANGE, &CUpdaterDlg::OnPathChanged),
      win::OnCommand(IDC_PATH_EDIT, EN_KILLFOCUS, &CUpdaterDlg::OnPathKillFocus),
      win::OnCommand(IDCANCEL, BN_CLICKED, &CUpdaterDlg::OnCancel),
      win::OnMessage(WM_DESTROY, &CUpdaterDlg::OnDestroy),
  };
  static const win::MessageMap map{win::Dialog::GetMessageMap(), entries, std::size(entries)};
  return &map;
}

void CUpdaterDlg::DoDataExchange(win::DataExchange* exchange) {
  win::Dialog::DoDataExchange(exchange);
  win::DDX_Control(exchange, IDC_LOG_LIST, logList);
  win::DDX_Control(exchange, IDC_NEXT, nextButton);
  win::DDX_Control(exchange, IDC_STATUS_TEXT, statusText);
  win::DDX_Control(exchange, IDC_TITLE_TEXT, titleText);
  win::DDX_Control(exchange, IDC_INSTALL_COMBO, installCombo);
  win::DDX_Control(exchange, IDC_PATH_EDIT, pathEdit);
  win::DDX_Control(exchange, IDC_BROWSE, browseButton);
  win::DDX_Control(exchange, IDC_OVERALL_BAR, overallBar);
  win::DDX_Control(exchange, IDC_PHASE_BAR, phaseBar);
  win::DDX_Control(exchange, IDCANCEL, cancelButton);
}

BOOL CUpdaterDlg::OnInitDialog() {
  win::Dialog::OnInitDialog();

  ::SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  // The extraction reports its two errors from the worker thread; the box is
  // owned by the dialog so that it stays in front of it and the dialog waits.
  HWND owner = Handle();
  const bool askNothing = options_.yes;
  platform::SetMessageBoxHandler([this, owner, askNothing](const std::string& text) {
    log_.Note("Message: " + text);
    if (!askNothing)
      ::MessageBoxA(owner, text.c_str(), WindowCaption(owner).c_str(), MB_OK);
  });

  HWND next = nextButton.Handle();
  ::SetWindowLongPtrA(next, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  nextButtonBaseProc_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
      next, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CUpdaterDlg::NextButtonProc)));

  ::SetTimer(Handle(), kTimerId, kTimerPeriodMs, nullptr);
  wizard_.OnInitDialog();
  autopilot_.Start();
  return TRUE;
}

void CUpdaterDlg::OnDestroy() {
  platform::SetMessageBoxHandler(nullptr);
  Default();
}

void CUpdaterDlg::OnOK() {
  // Enter reaches the hidden default button. While the update runs, ending
  // the program would leave a half-updated installation behind.
  if (wizard_.IsUpdateRunning())
    return;
  wizard_.OnOK();
}

void CUpdaterDlg::OnCancel() {
  wizard_.OnCancel();
}

void CUpdaterDlg::OnPaint() {
  if (!::IsIconic(Handle())) {
    Default();
    return;
  }
  PAINTSTRUCT paint;
  HDC context = ::BeginPaint(Handle(), &paint);
  ::SendMessageA(Handle(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
  int iconWidth = ::GetSystemMetrics(SM_CXICON);
  int iconHeight = ::GetSystemMetrics(SM_CYICON);
  RECT client;
  ::GetClientRect(Handle(), &client);
  int x = (client.right - client.left - iconWidth + 1) / 2;
  int y = (client.bottom - client.top - iconHeight + 1) / 2;
  ::DrawIcon(context, x, y, icon);
  ::EndPaint(Handle(), &paint);
}

HICON CUpdaterDlg::OnQueryDragIcon() {
  return icon;
}

void CUpdaterDlg::OnTimer(UINT_PTR) {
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
  if (pressChanged || !nextButton.IsWindowVisible())
    return;
  wizard_.OnNext();
}

LRESULT CALLBACK CUpdaterDlg::NextButtonProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* self = reinterpret_cast<CUpdaterDlg*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  const bool space = wParam == VK_SPACE;
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK ||
      (message == WM_KEYDOWN && space)) {
    self->nextButtonPressed_ = true;
    self->nextButtonPressedAt_ = self->nextButtonChanges_;
  }
  LRESULT result = ::CallWindowProcA(self->nextButtonBaseProc_, window, message, wParam, lParam);
  // The click, if any, has been reported while the release was handled.
  if (message == WM_LBUTTONUP || (message == WM_KEYUP && space))
    self->nextButtonPressed_ = false;
  return result;
}

void CUpdaterDlg::OnBrowse() {
  wizard_.OnBrowse();
}

void CUpdaterDlg::OnPathChanged() {
  wizard_.OnPathChanged();
}

void CUpdaterDlg::OnPathKillFocus() {
  wizard_.OnPathKillFocus();
}

win::Window* CUpdaterDlg::ControlWindow(Control control) {
  switch (control) {
    case Control::kCancelButton:
      return &cancelButton;
    case Control::kLogList:
      return &logList;
    case Control::kNextButton:
      return &nextButton;
    case Control::kStatusText:
      return &statusText;
    case Control::kTitleText:
      return &titleText;
    case Control::kInstallCombo:
      return &installCombo;
    case Control::kPathEdit:
      return &pathEdit;
    case Control::kBrowseButton:
      return &browseButton;
    case Control::kOverallBar:
      return &overallBar;
    case Control::kPhaseBar:
      return &phaseBar;
    case Control::kOkButton:
      // The OK button has no member and is never shown.
      return nullptr;
  }
  return nullptr;
}

void CUpdaterDlg::SetCaption(const std::string& text) {
  ::SetWindowTextA(Handle(), text.c_str());
}

void CUpdaterDlg::SetText(Control control, const std::string& text) {
  win::Window* window = ControlWindow(control);
  if (window == nullptr)
    return;
  if (control == Control::kNextButton && window->GetWindowText() != text)
    ++nextButtonChanges_;
  window->SetWindowText(text);
}

std::string CUpdaterDlg::GetText(Control control) {
  win::Window* window = ControlWindow(control);
  return window ? window->GetWindowText() : std::string();
}

void CUpdaterDlg::Show(Control control, bool visible) {
  win::Window* window = ControlWindow(control);
  if (window == nullptr)
    return;
  if (control == Control::kNextButton && window->IsWindowVisible() != visible)
    ++nextButtonChanges_;
  window->ShowWindow(visible);
}

void CUpdaterDlg::Enable(Control control, bool enabled) {
  if (win::Window* window = ControlWindow(control))
    window->EnableWindow(enabled);
}

void CUpdaterDlg::SetBarRange(Control bar, uint32_t low, uint32_t high) {
  if (bar == Control::kOverallBar)
    overallBar.SetRange(low, high);
  if (bar == Control::kPhaseBar)
    phaseBar.SetRange(low, high);
}

void CUpdaterDlg::SetBarPosition(Control bar, uint32_t position) {
  if (bar == Control::kOverallBar)
    overallBar.SetPos(position);
  if (bar == Control::kPhaseBar)
    phaseBar.SetPos(position);
}

int CUpdaterDlg::AddComboItem(const std::string& text) {
  return installCombo.AddString(text);
}

void CUpdaterDlg::SetComboItemData(int index, uintptr_t data) {
  installCombo.SetItemData(index, data);
}

int CUpdaterDlg::GetComboSelection() {
  return installCombo.GetCurSel();
}

uintptr_t CUpdaterDlg::GetComboItemData(int index) {
  return installCombo.GetItemData(index);
}

void CUpdaterDlg::AddLogLine(const std::string& line) {
  logList.AddString(line);
}

void CUpdaterDlg::ShowMessage(const std::string& text) {
  // The wizard has logged it.
  Tell(text);
}

bool CUpdaterDlg::PickFolder(const std::string& title, std::string* path) {
  BROWSEINFOA browse{};
  browse.hwndOwner = Handle();
  browse.pidlRoot = nullptr;
  browse.pszDisplayName = nullptr;
  browse.lpszTitle = title.c_str();
  browse.ulFlags = kBrowseFlags;
  LPITEMIDLIST chosen = ::SHBrowseForFolderA(&browse);
  if (chosen == nullptr)
    return false;

  char folder[MAX_PATH] = {};
  bool converted = ::SHGetPathFromIDListA(chosen, folder) != FALSE;
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(::SHGetMalloc(&allocator)) && allocator != nullptr) {
    allocator->Free(chosen);
    allocator->Release();
  }
  // A choice that is no file-system folder (the picker is asked for those
  // only) leaves the chosen folder as it was.
  if (!converted)
    return false;
  *path = folder;
  return true;
}

void CUpdaterDlg::Close() {
  win::Dialog::OnOK();
}
