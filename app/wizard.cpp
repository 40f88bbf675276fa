#include "app/wizard.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "package/settings_resource.h"
#include "platform/ascii_case.h"
#include "platform/byte_order.h"
#include "platform/os_error.h"
#include "status/update_status.h"

namespace {

constexpr char kNoInstallationFound[] =
    "No valid installation found during scan. Please give the path of your Quillmar installation";
constexpr char kChooseInstallation[] = "Please select the Quillmar installation to update:";
constexpr char kScanningPrefix[] = "Scanning for installations: ";
constexpr char kSelectPath[] = "Select the Update Path";
constexpr char kExtracting[] = "Extracting Files";
constexpr char kUpdating[] = "Updating Files";
constexpr char kFinished[] = "Update proces ready!";
constexpr char kFailedWithoutSummary[] = "Update failed";
constexpr char kExit[] = "Exit";
constexpr char kBrowseTitle[] = "Current folder is:";
constexpr char kAuthorPrefix[] = "By: ";
constexpr char kIdentifierLine[] = "Identifer from resource: ";

// The controls hidden at start-up and again when the update starts.
constexpr Control kSelectionControls[] = {Control::kNextButton, Control::kInstallCombo,
                                          Control::kBrowseButton, Control::kPathEdit,
                                          Control::kOverallBar};

// Overall progress on the 4400-unit bar: the first three phases are short
// (100 units each, from 100 to 400), phases 4 to 7 take 1000 units each, and
// phase 8 lies at the full bar. Unsigned arithmetic, as the counters are.
uint32_t OverallPosition(uint32_t phase, uint32_t phaseProgress) {
  if (phase < 4)
    return (phase * 1000 + phaseProgress) / 10;
  return phase * 1000 + phaseProgress - 3600;
}

}  // namespace

Wizard::Wizard(WizardView& view, WizardServices services)
    : view_(view),
      services_(std::move(services)),
      events_(services_.events != nullptr ? *services_.events : UpdateEvents::None()) {}

void Wizard::LoadSettings() {
  std::vector<unsigned char> bytes = ReadSettingsResource();
  settings = DecodeSettingsRecord(bytes.data(), bytes.size());
  // The identifier starts out as -1 and the resource's bytes are laid over
  // it, so a package without settings (or one too short to hold a whole
  // identifier) still shows a recognisable number.
  unsigned char identifier[4] = {0xff, 0xff, 0xff, 0xff};
  if (!bytes.empty()) {
    std::memcpy(identifier, bytes.data(), std::min<size_t>(bytes.size(), sizeof identifier));
  }
  settings.identifier = static_cast<int32_t>(platform::LoadU32(identifier));
  view_.AddLogLine(kIdentifierLine + std::to_string(settings.identifier));
}

void Wizard::OnInitDialog() {
  LoadSettings();
  for (Control control : kSelectionControls)
    view_.Show(control, false);
  view_.SetBarRange(Control::kOverallBar, 0, kScanBarRange);
  view_.SetBarRange(Control::kPhaseBar, 0, kPhaseBarRange);
  view_.Show(Control::kPhaseBar, false);
  Status().PublishState(WizardState::kStart);
  view_.SetText(Control::kTitleText, settings.title);
  view_.Show(Control::kTitleText, true);
  view_.SetCaption(settings.title);
  view_.SetText(Control::kStatusText, kAuthorPrefix + settings.author);
  countdown = kCountdownTicks;
  events_.Note("Package: \"" + settings.title + "\" by " + settings.author + ", identifier " +
               std::to_string(settings.identifier) + ", for installations of version code " +
               std::to_string(settings.requiredVersion));
}

void Wizard::CopySettingsToStatus() {
  UpdateStatus& status = Status();
  status.requiredVersion = settings.requiredVersion;
  status.runInstaller = settings.runInstaller;
  status.screenPathMode = settings.screenPathMode;
  status.removalList = settings.removalList;
}

void Wizard::OnTimer() {
  UpdateStatus& status = Status();
  switch (status.ObserveState()) {
    case WizardState::kStart:
      if (settings.scanDrives != 0) {
        view_.Show(Control::kOverallBar, true);
        status.PublishState(WizardState::kScanning);
        CopySettingsToStatus();
        events_.Note("Scanning the local drives for installations");
        services_.startScan();
      } else if (countdown > 0) {
        --countdown;
      } else {
        EnterPathAfterCountdown();
      }
      break;
    case WizardState::kScanning:
      if (countdown > 0) {
        --countdown;
      } else {
        view_.SetText(Control::kStatusText, kScanningPrefix + status.CurrentScanDir());
      }
      view_.SetBarPosition(Control::kOverallBar, status.scanCounter.load() % kScanBarRange);
      break;
    case WizardState::kScanDone:
      ShowResult();
      break;
    case WizardState::kUpdateStarted:
    case WizardState::kExtracting:
      view_.SetText(Control::kStatusText, kExtracting);
      PlaceUpdateBars();
      break;
    case WizardState::kInstalling:
      view_.SetText(Control::kStatusText, kUpdating);
      PlaceUpdateBars();
      break;
    case WizardState::kFinished: {
      view_.Show(Control::kOverallBar, false);
      view_.Show(Control::kPhaseBar, false);
      view_.SetText(Control::kNextButton, kExit);
      view_.Show(Control::kNextButton, true);
      // The worker's report is published by its store of the final state:
      // its summary (a dry run's says what the update would have done),
      // then what it did about an interrupted earlier update as a second
      // line.
      const UpdateReport& report = status.report;
      std::string text = report.summary;
      if (text.empty())
        text = report.Succeeded() ? kFinished : kFailedWithoutSummary;
      if (!report.recovery.empty())
        text += "\n" + report.recovery;
      view_.SetText(Control::kStatusText, text);
      break;
    }
    default:
      // Choosing an installation and entering a path wait for the user.
      break;
  }
}

void Wizard::EnterPathAfterCountdown() {
  // The validator and the worker read the settings from the status block, so
  // this road copies them just as the scan road does.
  CopySettingsToStatus();
  Status().PublishState(WizardState::kEnterPath);
  ShowPathEntry();
}

void Wizard::ShowResult() {
  UpdateStatus& status = Status();
  view_.Show(Control::kOverallBar, false);
  uint32_t found = std::min<uint32_t>(status.installCount, kMaxFoundInstalls);
  events_.Note("The scan found " + std::to_string(found) +
               (found == 1 ? " installation" : " installations"));
  for (uint32_t i = 0; i < found; ++i)
    events_.Note("Found " + status.foundInstalls[i]);
  if (found == 0) {
    // The state changes before the message box opens, so that the ticks that
    // arrive while it is open find nothing to do.
    status.PublishState(WizardState::kEnterPath);
    events_.Note(std::string("Message: ") + kNoInstallationFound);
    view_.ShowMessage(kNoInstallationFound);
    ShowPathEntry();
  } else if (found == 1) {
    selectedPath = status.foundInstalls[0];
    StartUpdate();
  } else {
    // The combo box sorts its items; each item carries the index of its own
    // entry, so that the choice leads back to the right folder.
    for (uint32_t i = 0; i < found; ++i) {
      int index = view_.AddComboItem(status.foundInstalls[i]);
      view_.SetComboItemData(index, i);
    }
    view_.SetText(Control::kStatusText, kChooseInstallation);
    status.PublishState(WizardState::kChooseInstall);
    view_.Show(Control::kInstallCombo, true);
    view_.Show(Control::kNextButton, true);
  }
}

void Wizard::PlaceUpdateBars() {
  UpdateStatus& status = Status();
  uint32_t phaseProgress = status.phaseProgress.load();
  view_.SetBarPosition(Control::kOverallBar,
                       OverallPosition(static_cast<uint32_t>(status.Phase()), phaseProgress));
  view_.SetBarPosition(Control::kPhaseBar, phaseProgress);
}

void Wizard::ShowPathEntry() {
  pathEntryShown_ = true;
  view_.SetText(Control::kStatusText, kSelectPath);
  view_.Show(Control::kBrowseButton, true);
  view_.Show(Control::kPathEdit, true);
  view_.Show(Control::kNextButton, true);
  view_.Enable(Control::kNextButton, settings.validatePath == 0);
}

void Wizard::EnableNextForPath() {
  if (settings.validatePath == 0)
    return;
  bool accepted = services_.validateInstallation(selectedPath, settings.requiredVersion) ==
                  settings.requiredVersion;
  view_.Enable(Control::kNextButton, accepted);
}

void Wizard::OnPathChanged() {
  selectedPath = view_.GetText(Control::kPathEdit);
  EnableNextForPath();
}

void Wizard::OnBrowse() {
  BrowseForFolder();
  EnableNextForPath();
}

void Wizard::BrowseForFolder() {
  std::string chosen;
  if (view_.PickFolder(kBrowseTitle, &chosen))
    selectedPath = chosen;
  // The Win32 path field reports this change itself, which runs
  // OnPathChanged; OnBrowse checks the folder again either way.
  view_.SetText(Control::kPathEdit, selectedPath);
}

void Wizard::OnPathKillFocus() {
  OnNext();
}

void Wizard::OnNext() {
  UpdateStatus& status = Status();
  switch (status.ObserveState()) {
    case WizardState::kChooseInstall: {
      // Without a selection there is no entry to take; the user has to pick one.
      int selection = view_.GetComboSelection();
      if (selection < 0)
        return;
      uintptr_t entry = view_.GetComboItemData(selection);
      if (entry >= std::min<uint32_t>(status.installCount, kMaxFoundInstalls))
        return;
      selectedPath = status.foundInstalls[entry];
      view_.Show(Control::kNextButton, false);
      view_.Show(Control::kInstallCombo, false);
      StartUpdate();
      break;
    }
    case WizardState::kEnterPath:
      selectedPath = view_.GetText(Control::kPathEdit);
      // An empty folder would make every path of the update start at the
      // root of the drive, so it is never accepted, whether or not folders
      // are validated.
      if (selectedPath.empty())
        return;
      if (settings.validatePath != 0 &&
          services_.validateInstallation(selectedPath, settings.requiredVersion) !=
              settings.requiredVersion) {
        return;
      }
      StartUpdate();
      break;
    case WizardState::kFinished:
      OnOK();
      break;
    default:
      break;
  }
}

void Wizard::StartUpdate() {
  UpdateStatus& status = Status();
  events_.Note("Installation: " + selectedPath +
               (dryRun ? " (a dry run: nothing is changed)" : ""));
  if (services_.handOver) {
    if (std::optional<UpdateOutcome> outcome = services_.handOver(selectedPath)) {
      EndRun(*outcome);
      return;
    }
  }
  pathEntryShown_ = false;
  // A typed folder is an installation of the required version only where
  // the package asks for that to be checked; the scan's folders always are.
  status.verifyVersion =
      status.ObserveState() != WizardState::kEnterPath || settings.validatePath != 0;
  status.PublishState(WizardState::kUpdateStarted);
  for (Control control : kSelectionControls)
    view_.Show(control, false);
  status.installPath = selectedPath;
  status.events = &events_;
  status.dryRun = dryRun;
  status.SetPhase(UpdatePhase::kNotStarted);
  platform::ThreadHandle worker = platform::StartThread(services_.updateWorker, nullptr);
  if (worker == nullptr) {
    // Without its worker the update would wait in state 5 for ever; finish
    // at once and say why instead.
    status.report.Add(platform::MakeOsError("start the update", status.installPath));
    status.report.summary = "Update failed: the update could not be started";
    status.report.outcome = UpdateOutcome::kFailed;
    events_.Failure(status.report.failures.back());
    status.PublishState(WizardState::kFinished);
  }
  status.workerThread.store(worker);
  view_.Show(Control::kOverallBar, true);
  view_.SetBarRange(Control::kOverallBar, 0, kOverallBarRange);
  view_.Show(Control::kPhaseBar, true);
  view_.Show(Control::kCancelButton, false);
  view_.SetBarRange(Control::kPhaseBar, 0, kPhaseBarRange);
}

void Wizard::StopUpdate() {
  Status().stopRequested.store(true);
}

bool Wizard::IsUpdateRunning() const {
  // State 6 lies between the update's numbers but is path entry.
  WizardState state = Status().ObserveState();
  return state == WizardState::kUpdateStarted || state == WizardState::kExtracting ||
         state == WizardState::kInstalling;
}

WizardState Wizard::State() const {
  return Status().ObserveState();
}

const UpdateReport& Wizard::Report() const {
  return Status().report;
}

std::vector<std::string> Wizard::FoundInstallations() const {
  const UpdateStatus& status = Status();
  uint32_t found = std::min<uint32_t>(status.installCount, kMaxFoundInstalls);
  std::vector<std::string> folders(status.foundInstalls.begin(),
                                   status.foundInstalls.begin() + found);
  std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return platform::CompareIgnoringCase(a, b) < 0;
  });
  return folders;
}

void Wizard::EndRun(UpdateOutcome outcome) {
  endOutcome_ = outcome;
  OnOK();
}

UpdateOutcome Wizard::Outcome() const {
  if (endOutcome_)
    return *endOutcome_;
  if (State() == WizardState::kFinished)
    return Report().outcome;
  return UpdateOutcome::kCancelled;
}

void Wizard::OnOK() {
  UpdateStatus& status = Status();
  // Closing a handle does not stop its thread. The scan thread is never
  // waited for; the worker is, because it launches the installer script only
  // after it has stored the final state.
  if (platform::ThreadHandle scan = status.scanThread.exchange(nullptr)) {
    platform::CloseThreadHandle(scan);
  }
  if (platform::ThreadHandle worker = status.workerThread.exchange(nullptr)) {
    platform::WaitForThread(worker);
    platform::CloseThreadHandle(worker);
  }
  view_.Close();
}

void Wizard::OnCancel() {
  if (IsUpdateRunning())
    return;
  if (Status().ObserveState() == WizardState::kFinished) {
    OnOK();
    return;
  }
  view_.Close();
}
