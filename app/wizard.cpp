#include "app/wizard.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/report_text.h"
#include "package/settings_resource.h"
#include "platform/ascii_case.h"
#include "platform/byte_order.h"
#include "platform/os_error.h"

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
constexpr char kStopping[] = "Stopping the update...";
constexpr char kUndoing[] = "Undoing the update...";
constexpr char kFinishing[] = "Finishing...";
constexpr char kRemovingStaging[] = "Finishing: removing the staging folder...";
constexpr char kBrowseTitle[] = "Current folder is:";
constexpr char kAuthorPrefix[] = "By: ";
constexpr char kIdentifierLine[] = "Identifer from resource: ";
// The validator's answer for a folder that is no installation.
constexpr uint16_t kNotAnInstallation = 0xffff;

// Overall progress on the 4400-unit bar: the first three phases are short
// (100 units each, from 100 to 400), phases 4 to 7 take 1000 units each, and
// phase 8 lies at the full bar. A phase's progress counts up to its whole
// and no further, so that no phase reaches into the next one's span and the
// bar never falls back when the next phase begins.
uint32_t OverallPosition(uint32_t phase, uint32_t phaseProgress) {
  phaseProgress = std::min(phaseProgress, kPhaseBarRange);
  if (phase < 4)
    return (phase * 1000 + phaseProgress) / 10;
  return std::min(phase * 1000 + phaseProgress - 3600, kOverallBarRange);
}

}  // namespace

Wizard::Wizard(WizardView& view, WizardServices services)
    : view_(view),
      services_(std::move(services)),
      events_(services_.events != nullptr ? *services_.events : UpdateEvents::None()),
      run_(std::make_shared<RunShared>()),
      status_(run_->status) {}

Wizard::~Wizard() {
  run_->stopScan.store(true);
  if (platform::ThreadHandle scan = status_.scanThread.exchange(nullptr))
    platform::CloseThreadHandle(scan);
  // The worker works with this wizard's events; it never outlives them.
  if (platform::ThreadHandle worker = status_.workerThread.exchange(nullptr)) {
    run_->stopUpdate.store(true);
    platform::WaitForThread(worker);
    platform::CloseThreadHandle(worker);
  }
}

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
  status_.PublishState(WizardState::kStart);
  view_.ShowTitle(settings.title);
  view_.ShowStatus(kAuthorPrefix + settings.author);
  countdown = kCountdownTicks;
  events_.Note("Package: \"" + settings.title + "\" by " + settings.author + ", identifier " +
               std::to_string(settings.identifier) + ", for installations of version code " +
               std::to_string(settings.requiredVersion));
}

void Wizard::CopySettingsToStatus() {
  status_.requiredVersion = settings.requiredVersion;
  status_.runInstaller = settings.runInstaller;
  status_.screenPathMode = settings.screenPathMode;
  status_.removalList = settings.removalList;
}

void Wizard::OnTimer() {
  switch (status_.ObserveState()) {
    case WizardState::kStart:
      if (settings.scanDrives != 0) {
        view_.ShowScanProgress(0, 0, std::string());
        status_.PublishState(WizardState::kScanning);
        CopySettingsToStatus();
        events_.Note("Scanning the local drives for installations");
        ScanRequest request;
        request.requiredVersion = status_.requiredVersion;
        StartScanThread(run_, services_.scanDrives, request);
      } else if (countdown > 0) {
        --countdown;
      } else {
        EnterPathAfterCountdown();
      }
      break;
    case WizardState::kScanning: {
      const std::string folder = status_.CurrentScanDir();
      if (countdown > 0) {
        --countdown;
      } else {
        view_.ShowStatus(kScanningPrefix + folder);
      }
      const uint32_t searched = status_.scanCounter.load();
      view_.ShowScanProgress(searched % kScanBarRange, searched, folder);
      break;
    }
    case WizardState::kScanDone:
      ShowScanResult();
      break;
    case WizardState::kUpdateStarted:
    case WizardState::kExtracting:
      view_.ShowStatus(stopAsked_ ? kStopping : kExtracting);
      PlaceUpdateBars();
      break;
    case WizardState::kInstalling:
      // A stop asked for during the changes, or a change that fails, undoes
      // those made so far; the phase bar then shows how far the undoing has
      // come, and the overall bar stays where the update got to.
      if (status_.undoing.load(std::memory_order_acquire)) {
        view_.ShowStatus(kUndoing);
        view_.ShowUpdateProgress(shownOverall_, status_.undoProgress.load());
        break;
      }
      view_.ShowStatus(stopAsked_ ? kUndoing : kUpdating);
      PlaceUpdateBars();
      break;
    case WizardState::kFinished: {
      // After Exit the result stays as shown; the tick only looks whether
      // the worker has cleared up.
      if (finishing_) {
        ShowFinishing();
        OnOK();
        break;
      }
      // What the damaged package asked to show comes first, once, over the
      // update's progress as it last stood; a tick that arrives while a
      // message is open leaves everything as it is.
      if (packageMessages_ == PackageMessages::kOpen)
        break;
      if (packageMessages_ == PackageMessages::kPending) {
        packageMessages_ = PackageMessages::kOpen;
        for (PackageMessage message : status_.report.messages) {
          const std::string text = PackageMessageText(message);
          events_.Note("Message: " + text);
          view_.ShowMessage(text);
        }
        packageMessages_ = PackageMessages::kShown;
      }
      view_.ShowResult(ResultText());
      break;
    }
    default:
      // Choosing an installation and entering a path wait for the user.
      break;
  }
}

std::string Wizard::ResultText() const {
  // The worker's report is published by its store of the final state: its
  // summary (a dry run's says what the update would have done), then what it
  // did about an interrupted earlier update as a second line.
  const UpdateReport& report = status_.report;
  std::string text = SummaryText(report);
  if (text.empty())
    text = report.Succeeded() ? kFinished : kFailedWithoutSummary;
  const std::string recovery = RecoveryText(report);
  if (!recovery.empty())
    text += "\n" + recovery;
  return text;
}

void Wizard::ShowFinishing() {
  // The worker clears the staging folder last, in the clean-up phase.
  view_.ShowFinishing(status_.Phase() == UpdatePhase::kCleanUp ? kRemovingStaging : kFinishing);
}

void Wizard::EnterPathAfterCountdown() {
  // The validator and the worker take the settings from the status block,
  // so this road copies them just as the scan road does.
  CopySettingsToStatus();
  status_.PublishState(WizardState::kEnterPath);
  ShowPathEntry();
}

void Wizard::ShowScanResult() {
  view_.HideScanProgress();
  uint32_t found = std::min<uint32_t>(status_.installCount, kMaxFoundInstalls);
  events_.Note("The scan found " + std::to_string(found) +
               (found == 1 ? " installation" : " installations"));
  for (uint32_t i = 0; i < found; ++i)
    events_.Note("Found " + status_.foundInstalls[i]);
  if (found == 0) {
    // The state changes before the message opens, so that the ticks that
    // arrive while it is open find nothing to do.
    status_.PublishState(WizardState::kEnterPath);
    events_.Note(std::string("Message: ") + kNoInstallationFound);
    view_.ShowMessage(kNoInstallationFound);
    ShowPathEntry();
  } else if (found == 1) {
    selectedPath = status_.foundInstalls[0];
    StartUpdate();
  } else {
    // The choice lists the folders sorted without regard to case, as the
    // dialog's combo box sorts them.
    offered_.assign(status_.foundInstalls.begin(), status_.foundInstalls.begin() + found);
    std::stable_sort(offered_.begin(), offered_.end(),
                     [](const std::string& a, const std::string& b) {
                       return platform::CompareIgnoringCase(a, b) < 0;
                     });
    selected_ = -1;
    view_.ShowStatus(kChooseInstallation);
    status_.PublishState(WizardState::kChooseInstall);
    view_.OfferChoice(offered_);
  }
}

void Wizard::PlaceUpdateBars() {
  UpdateStatus::Progress progress = status_.ObserveProgress();
  shownOverall_ = OverallPosition(static_cast<uint32_t>(progress.phase), progress.phaseProgress);
  view_.ShowUpdateProgress(shownOverall_, progress.phaseProgress);
}

void Wizard::ShowPathEntry() {
  pathEntryShown_ = true;
  view_.ShowStatus(kSelectPath);
  view_.AskForFolder();
  view_.AllowNext(settings.validatePath == 0);
}

bool Wizard::AcceptsFolder(const std::string& folder) const {
  return services_.validateInstallation(folder, settings.requiredVersion) ==
         settings.requiredVersion;
}

void Wizard::EnableNextForPath() {
  if (settings.validatePath == 0)
    return;
  view_.AllowNext(AcceptsFolder(selectedPath));
}

void Wizard::OnPathChanged(const std::string& text) {
  selectedPath = text;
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
  // A path field reports this change itself, which runs OnPathChanged;
  // OnBrowse checks the folder again either way.
  view_.ShowFolder(selectedPath);
}

void Wizard::OnPathKillFocus() {
  OnNext();
}

void Wizard::OnInstallationSelected(int index) {
  selected_ = index;
}

void Wizard::OnNext() {
  switch (status_.ObserveState()) {
    case WizardState::kChooseInstall:
      // Without a choice there is no entry to take; the user has to pick one.
      if (selected_ < 0 || static_cast<size_t>(selected_) >= offered_.size())
        return;
      selectedPath = offered_[selected_];
      StartUpdate();
      break;
    case WizardState::kEnterPath:
      // An empty folder would make every path of the update start at the
      // root of the drive, so it is never accepted, whether or not folders
      // are validated.
      if (selectedPath.empty())
        return;
      if (settings.validatePath != 0 && !AcceptsFolder(selectedPath))
        return;
      StartUpdate();
      break;
    case WizardState::kFinished:
      OnOK();
      break;
    default:
      break;
  }
}

void Wizard::TypeFolder(const std::string& folder) {
  view_.ShowFolder(folder);
  OnPathChanged(folder);
}

bool Wizard::EnterFolder(const std::string& folder) {
  if (Question() != OpenQuestion::kEnterPath)
    return false;
  TypeFolder(folder);
  OnNext();
  return State() != WizardState::kEnterPath || HasEnded();
}

std::string Wizard::RefusalOf(const std::string& folder) const {
  const uint16_t required = settings.requiredVersion;
  const uint16_t found = services_.validateInstallation(folder, required);
  // Reading the package against the folder takes a while, so it is done
  // only for an installation of another version.
  const bool upToDate = found != required && found != kNotAnInstallation &&
                        services_.holdsPackage && services_.holdsPackage(folder);
  return VersionRefusalText(found, required, upToDate);
}

void Wizard::ChooseInstallation(int index) {
  OnInstallationSelected(index);
  OnNext();
}

void Wizard::StartUpdate() {
  events_.Note("Installation: " + selectedPath +
               (dryRun ? " (a dry run: nothing is changed)" : ""));
  if (services_.handOver) {
    if (std::optional<UpdateOutcome> outcome = services_.handOver(selectedPath)) {
      EndRun(*outcome);
      return;
    }
  }
  pathEntryShown_ = false;
  UpdateRequest request;
  request.installPath = selectedPath;
  request.removalList = status_.removalList;
  request.screenPathMode = status_.screenPathMode;
  request.runInstaller = status_.runInstaller;
  request.requiredVersion = status_.requiredVersion;
  // A typed folder is an installation of the required version only where
  // the package asks for that to be checked; the scan's folders always are.
  request.verifyVersion =
      status_.ObserveState() != WizardState::kEnterPath || settings.validatePath != 0;
  request.dryRun = dryRun;
  status_.PublishState(WizardState::kUpdateStarted);
  shownOverall_ = 0;
  view_.ShowUpdateStarted();
  status_.installPath = selectedPath;
  status_.SetPhase(UpdatePhase::kNotStarted);
  platform::ThreadHandle worker = StartUpdateThread(run_, services_.runUpdate, request, events_);
  if (worker == nullptr) {
    // Without its worker the update would wait in state 5 for ever; finish
    // at once and say why instead.
    status_.report.Add(platform::MakeOsError("start the update", status_.installPath));
    status_.report.cause = UpdateCause::kWorkerNotStarted;
    status_.report.outcome = UpdateOutcome::kFailed;
    events_.Failure(status_.report.failures.back());
    status_.PublishState(WizardState::kFinished);
  }
  status_.workerThread.store(worker);
}

void Wizard::StopUpdate() {
  stopAsked_ = true;
  run_->stopUpdate.store(true);
}

bool Wizard::IsUpdateRunning() const {
  // State 6 lies between the update's numbers but is path entry.
  WizardState state = status_.ObserveState();
  return state == WizardState::kUpdateStarted || state == WizardState::kExtracting ||
         state == WizardState::kInstalling;
}

WizardState Wizard::State() const {
  return status_.ObserveState();
}

OpenQuestion Wizard::Question() const {
  if (closed_)
    return OpenQuestion::kNone;
  switch (State()) {
    case WizardState::kChooseInstall:
      return OpenQuestion::kChooseInstallation;
    case WizardState::kEnterPath:
      return pathEntryShown_ ? OpenQuestion::kEnterPath : OpenQuestion::kNone;
    default:
      return OpenQuestion::kNone;
  }
}

const UpdateReport& Wizard::Report() const {
  return status_.report;
}

platform::ThreadHandle Wizard::WorkerThread() const {
  return status_.workerThread.load();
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
  if (closed_)
    return;
  // Closing a handle does not stop its thread. The scan thread is never
  // waited for; the worker is, because it launches the installer script and
  // clears the staging folder only after it has stored the final state. The
  // front end's thread does not block on it: until the worker has returned
  // the view says that the run is finishing, and each tick looks again.
  run_->stopScan.store(true);
  if (platform::ThreadHandle scan = status_.scanThread.exchange(nullptr)) {
    platform::CloseThreadHandle(scan);
  }
  if (platform::ThreadHandle worker = status_.workerThread.load()) {
    if (!platform::WaitForThread(worker, 0)) {
      if (!finishing_) {
        finishing_ = true;
        events_.Note("Exit: waiting for the update to finish clearing up");
        ShowFinishing();
      }
      return;
    }
    status_.workerThread.store(nullptr);
    platform::CloseThreadHandle(worker);
  }
  CloseView();
}

void Wizard::OnCancel() {
  if (IsUpdateRunning())
    return;
  if (status_.ObserveState() == WizardState::kFinished) {
    OnOK();
    return;
  }
  run_->stopScan.store(true);
  CloseView();
}

void Wizard::CloseView() {
  closed_ = true;
  view_.Close();
}
