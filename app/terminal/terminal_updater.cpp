#include "app/terminal/terminal_updater.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "app/terminal/terminal_view.h"
#include "app/wizard.h"
#include "package/package_resources.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/resources.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
}

// Ctrl-C asks to cancel; the loop decides whether it may. Without
// SA_RESTART a waiting read returns, so the request is seen at once.
void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

bool HasResource(int id, const char* type) {
  platform::ResourceRef ref;
  return platform::LookupResource(id, type, &ref) && ref.size != 0;
}

// A folder as the worker wants it: absolute (it joins paths by plain
// concatenation) and without a trailing separator. "~/" means the home folder.
std::string AbsoluteFolder(std::string folder) {
  if (folder.rfind("~/", 0) == 0 || folder == "~") {
    const char* home = std::getenv("HOME");
    if (home != nullptr)
      folder = std::string(home) + folder.substr(1);
  }
  if (!folder.empty() && folder[0] != platform::kPathSeparator) {
    char* current = ::getcwd(nullptr, 0);
    if (current != nullptr) {
      folder = std::string(current) + platform::kPathSeparatorText + folder;
      std::free(current);
    }
  }
  while (folder.size() > 1 && folder.back() == platform::kPathSeparator)
    folder.pop_back();
  return folder;
}

bool IsFolder(const std::string& path) {
  platform::PathKind kind = platform::GetPathKind(path);
  // A link is taken as the folder it leads to; the update works through it.
  return kind == platform::PathKind::kFolder || kind == platform::PathKind::kLink;
}

class TerminalUpdater {
 public:
  TerminalUpdater(const Options& options, Console& console, const WizardServices& services)
      : options_(options),
        console_(console),
        interactive_(options.path.empty() && !options.yes),
        view_(console, interactive_),
        wizard_(view_, services) {}

  int Run();

 private:
  enum class Outcome { kGoOn, kStop };

  Outcome AfterTick();
  Outcome ChooseInstallation();
  Outcome EnterPath();
  // Asks until a line arrives; false at the end of input or on Ctrl-C.
  bool Ask(const std::string& prompt, std::string* answer);
  int Finish();

  const Options& options_;
  Console& console_;
  bool interactive_;
  TerminalView view_;
  Wizard wizard_;
  int stopStatus_ = kExitNothingUpdated;
};

int TerminalUpdater::Run() {
  if (!HasResource(kSettingsResourceId, kSettingsResourceType) ||
      !HasResource(kFileStructureResourceId, kFileStructureResourceType) ||
      !HasResource(kPayloadResourceId, kPayloadResourceType)) {
    console_.Print(
        "This updater carries no update package. Stamp one into it with "
        "quillmar-pack build --stub " +
        platform::ExecutablePath() + " ...");
    return kExitNothingUpdated;
  }

  platform::SetMessageBoxHandler([this](const std::string& text) {
    console_.Print(text);
    if (!interactive_)
      return;
    console_.Prompt("Press Enter to continue. ");
    std::string ignored;
    console_.WaitForLine(&ignored);
  });
  CatchInterrupt();

  wizard_.OnInitDialog();
  if (!options_.path.empty()) {
    // A folder given on the command line replaces the search; there is
    // nothing to wait for before taking it.
    wizard_.settings.scanDrives = 0;
    wizard_.countdown = 0;
  }
  view_.Render();

  while (!view_.IsClosed()) {
    if (interrupted) {
      interrupted = 0;
      if (wizard_.IsUpdateRunning()) {
        console_.Print("The update is running and cannot be stopped now.");
      } else if (wizard_.State() != WizardState::kFinished) {
        console_.Print("Cancelled; nothing was updated.");
        wizard_.OnCancel();
        return kExitNothingUpdated;
      }
    }
    wizard_.OnTimer();
    if (AfterTick() == Outcome::kStop)
      return stopStatus_;
    view_.Render();
    if (!view_.IsClosed())
      ::usleep(kTimerPeriodMs * 1000);
  }
  return Finish();
}

TerminalUpdater::Outcome TerminalUpdater::AfterTick() {
  switch (wizard_.State()) {
    case WizardState::kChooseInstall:
      return ChooseInstallation();
    case WizardState::kEnterPath:
      if (view_.IsShown(Control::kPathEdit))
        return EnterPath();
      return Outcome::kGoOn;
    case WizardState::kFinished:
      // The end of the update: show it, then take the Exit button, which
      // waits for the worker to return. The worker may have stored the end
      // after this tick's OnTimer looked at the state, so one more tick
      // puts the final text on the screen before Exit is taken.
      wizard_.OnTimer();
      view_.Render();
      wizard_.OnNext();
      return Outcome::kGoOn;
    default:
      return Outcome::kGoOn;
  }
}

TerminalUpdater::Outcome TerminalUpdater::ChooseInstallation() {
  view_.Render();
  const std::vector<std::string>& items = view_.ComboItems();
  // Numbers right-aligned, so that the folders line up.
  const size_t width = std::to_string(items.size()).size();
  for (size_t i = 0; i < items.size(); ++i) {
    std::string number = std::to_string(i + 1);
    console_.Print(std::string(2 + width - number.size(), ' ') + number + ") " + items[i]);
  }
  if (!interactive_) {
    console_.Print(
        "Several installations were found. Run again with --path and the folder "
        "of the one to update.");
    return Outcome::kStop;
  }
  for (;;) {
    std::string answer;
    if (!Ask("Number of the installation to update (1-" + std::to_string(items.size()) + "): ",
             &answer)) {
      return Outcome::kStop;
    }
    char* end = nullptr;
    long number = std::strtol(answer.c_str(), &end, 10);
    if (end != answer.c_str() && *end == '\0' && number >= 1 &&
        number <= static_cast<long>(items.size())) {
      view_.SelectComboItem(static_cast<int>(number - 1));
      wizard_.OnNext();
      return Outcome::kGoOn;
    }
    console_.Print("Please give a number from 1 to " + std::to_string(items.size()) + ".");
  }
}

TerminalUpdater::Outcome TerminalUpdater::EnterPath() {
  view_.Render();
  if (!options_.path.empty()) {
    // The folder of the command line is taken once; a refused one ends the run.
    std::string folder = AbsoluteFolder(options_.path);
    if (!IsFolder(folder)) {
      console_.Print("There is no folder " + folder + ".");
      return Outcome::kStop;
    }
    view_.SetText(Control::kPathEdit, folder);
    wizard_.OnPathChanged();
    wizard_.OnNext();
    if (wizard_.State() == WizardState::kEnterPath) {
      console_.Print(folder + " is not a Quillmar installation of the version this update needs.");
      return Outcome::kStop;
    }
    return Outcome::kGoOn;
  }
  if (!interactive_) {
    console_.Print(
        "This update asks for the folder of the installation. Run again with --path "
        "and that folder.");
    return Outcome::kStop;
  }
  for (;;) {
    std::string answer;
    if (!Ask("Folder of the Quillmar installation: ", &answer))
      return Outcome::kStop;
    if (answer.empty())
      continue;
    std::string folder = AbsoluteFolder(answer);
    if (!IsFolder(folder)) {
      console_.Print("There is no folder " + folder + ".");
      continue;
    }
    view_.SetText(Control::kPathEdit, folder);
    wizard_.OnPathChanged();
    if (!view_.IsEnabled(Control::kNextButton)) {
      console_.Print(folder + " is not a Quillmar installation of the version this update needs.");
      continue;
    }
    wizard_.OnNext();
    if (wizard_.State() != WizardState::kEnterPath)
      return Outcome::kGoOn;
  }
}

bool TerminalUpdater::Ask(const std::string& prompt, std::string* answer) {
  console_.Prompt(prompt);
  for (;;) {
    if (console_.ReadLine(answer, kTimerPeriodMs))
      return true;
    if (interrupted) {
      interrupted = 0;
      console_.Print("");
      console_.Print("Cancelled; nothing was updated.");
      return false;
    }
    if (console_.AtEnd()) {
      console_.Print("");
      console_.Print("No answer; nothing was updated.");
      return false;
    }
  }
}

int TerminalUpdater::Finish() {
  const UpdateReport& report = wizard_.Report();
  if (report.Succeeded())
    return kExitUpdated;
  console_.Print("The update did not succeed:");
  for (const platform::OsError& failure : report.failures) {
    console_.Print("  " + failure.Describe());
  }
  return kExitUpdateFailed;
}

}  // namespace

int RunTerminalUpdater(const Options& options, Console& console, const WizardServices& services) {
  int status = TerminalUpdater(options, console, services).Run();
  // The handlers point into the finished run.
  platform::SetMessageBoxHandler(nullptr);
  std::signal(SIGINT, SIG_DFL);
  return status;
}
