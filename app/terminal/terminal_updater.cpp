#include "app/terminal/terminal_updater.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "app/headless_run.h"
#include "app/run_log.h"
#include "app/terminal/terminal_view.h"
#include "app/update_log.h"
#include "app/wizard.h"

namespace {

// Set by the handler of a stop signal, which the system may run on any of
// the process's threads, the update's included: a lock-free atomic is both
// safe in a signal handler and seen by the thread that reads it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) {
  interrupted.store(true);
}

// The signals that end a program at a user's or the system's wish: Ctrl-C,
// the terminal hanging up, and a polite kill.
constexpr int kStopSignals[] = {SIGINT, SIGHUP, SIGTERM};

// A stop signal asks to cancel; the loop decides how: before the update it
// ends the run, during the update it has the update stop, which undoes what
// it changed. Without SA_RESTART a waiting read returns, so the request is
// seen at once. A terminal that has gone makes writes fail instead of
// ending the program half way.
void CatchInterrupt() {
  interrupted.store(false);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals)
    ::sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// "~" at the start of a folder typed on a terminal stands for the home
// folder, as the shell would have it.
std::string ExpandHome(const std::string& folder) {
  if (folder != "~" && folder.rfind("~/", 0) != 0)
    return folder;
  const char* home = std::getenv("HOME");
  return home == nullptr ? folder : std::string(home) + folder.substr(1);
}

AutopilotSettings AutopilotFor(const Options& options) {
  AutopilotSettings settings;
  settings.folder = ExpandHome(options.path);
  settings.folderOption = "--path DIR";
  // A folder on the command line means no questions about it either.
  settings.askNothing = options.yes || options.silent || !options.path.empty();
  // The terminal shows the end of the update and then ends.
  settings.exitWhenFinished = true;
  return settings;
}

class TerminalUpdater : public HeadlessRun {
 public:
  TerminalUpdater(const Options& options, Console& console, TerminalView& view,
                  const WizardServices& services)
      : HeadlessRun(view, services, AutopilotFor(options)),
        options_(options),
        console_(console),
        view_(view) {
    // The wizard logs its own messages; the terminal prints them.
    view_.SetMessageSink([this](const std::string& text) {
      if (!options_.silent)
        console_.Print(text);
    });
  }

  UpdateOutcome Start();

 protected:
  void Render() override;
  void BeforeTick() override;
  void Ask(OpenQuestion question) override;
  void Say(const std::string& text) override;

 private:
  void ChooseInstallation();
  void EnterPath();
  // Asks until a line arrives; false at the end of input or on Ctrl-C, when
  // the run has been ended with `unanswered` or cancelled.
  bool Ask(const std::string& prompt, std::string* answer, UpdateOutcome unanswered);
  void Finish();

  const Options& options_;
  Console& console_;
  TerminalView& view_;
  bool stopping_ = false;
};

UpdateOutcome TerminalUpdater::Start() {
  CatchInterrupt();
  UpdateOutcome outcome = Run();
  // The last block holds the result: it stays, and the details follow it.
  if (!options_.silent)
    console_.Keep();
  Finish();
  return outcome;
}

void TerminalUpdater::Render() {
  if (!options_.silent)
    view_.Render();
}

void TerminalUpdater::Say(const std::string& text) {
  HeadlessRun::Say(text);
  if (!options_.silent)
    console_.Print(text);
}

void TerminalUpdater::BeforeTick() {
  if (!interrupted.exchange(false))
    return;
  // Every request gets an answer: one that comes while the update stops,
  // ends or clears up says so rather than vanishing.
  if (wizard_.IsUpdateRunning()) {
    if (!stopping_) {
      stopping_ = true;
      wizard_.StopUpdate();
      Say("Stopping: the update undoes the changes it has made, or completes if it has made them "
          "all, and then ends.");
    } else {
      Say("The update is already stopping; it ends as soon as it is safe to.");
    }
  } else if (wizard_.State() != WizardState::kFinished) {
    Say("Cancelled; nothing was updated.");
    wizard_.OnCancel();
  } else if (stopping_) {
    Say("The update has stopped; the updater ends once it has cleared up after it.");
  } else if (wizard_.Report().Succeeded() && !wizard_.Report().dryRun) {
    Say("Too late to stop: the update had already completed. The updater ends once it has "
        "cleared up after it.");
  } else {
    Say("The update has already ended; the updater ends once it has cleared up after it.");
  }
}

void TerminalUpdater::Ask(OpenQuestion question) {
  if (question == OpenQuestion::kChooseInstallation)
    ChooseInstallation();
  else if (question == OpenQuestion::kEnterPath)
    EnterPath();
}

void TerminalUpdater::ChooseInstallation() {
  // The title and the question stay above the list.
  view_.Render();
  console_.Keep();
  const std::vector<std::string>& items = view_.Offered();
  // Numbers right-aligned, so that the folders line up.
  const size_t width = std::to_string(items.size()).size();
  for (size_t i = 0; i < items.size(); ++i) {
    std::string number = std::to_string(i + 1);
    console_.Print(std::string(2 + width - number.size(), ' ') + number + ") " + items[i]);
  }
  for (;;) {
    std::string answer;
    if (!Ask("Number of the installation to update (1-" + std::to_string(items.size()) + "): ",
             &answer, UpdateOutcome::kNoInstallationChosen)) {
      return;
    }
    char* end = nullptr;
    long number = std::strtol(answer.c_str(), &end, 10);
    if (end != answer.c_str() && *end == '\0' && number >= 1 &&
        number <= static_cast<long>(items.size())) {
      wizard_.ChooseInstallation(static_cast<int>(number - 1));
      return;
    }
    console_.Print("Please give a number from 1 to " + std::to_string(items.size()) + ".");
  }
}

void TerminalUpdater::EnterPath() {
  view_.Render();
  for (;;) {
    std::string answer;
    if (!Ask("Folder of the Quillmar installation: ", &answer,
             UpdateOutcome::kNoInstallationFound)) {
      return;
    }
    if (answer.empty())
      continue;
    std::string folder = AbsoluteFolder(ExpandHome(answer));
    if (!IsFolder(folder)) {
      console_.Print("There is no folder " + folder + ".");
      continue;
    }
    if (wizard_.EnterFolder(folder))
      return;
    console_.Print(folder + wizard_.RefusalOf(folder));
  }
}

bool TerminalUpdater::Ask(const std::string& prompt, std::string* answer,
                          UpdateOutcome unanswered) {
  console_.Prompt(prompt);
  for (;;) {
    if (console_.ReadLine(answer, kTimerPeriodMs))
      return true;
    if (interrupted.exchange(false)) {
      console_.Print("");
      Say("Cancelled; nothing was updated.");
      wizard_.OnCancel();
      return false;
    }
    if (console_.AtEnd()) {
      console_.Print("");
      Say("No answer; nothing was updated.");
      wizard_.EndRun(unanswered);
      return false;
    }
  }
}

void TerminalUpdater::Finish() {
  if (wizard_.State() != WizardState::kFinished || wizard_.HasEnded())
    return;
  const UpdateReport& report = wizard_.Report();
  if (report.Succeeded())
    return;
  Say("The update did not succeed:");
  for (const platform::OsError& failure : report.failures) {
    Say("  " + failure.Describe());
  }
}

}  // namespace

UpdateOutcome RunTerminalUpdater(const Options& options, Console& console,
                                 const WizardServices& services) {
  UpdateLog log([&console](const std::string& problem) { console.Print(problem); });
  OpenRunLog(log, options, "quillmar-updater");
  if (options.silent && log.IsOpen())
    console.Print("Log: " + log.Path());

  WizardServices logged = services;
  logged.events = &log;
  TerminalView view(console, !AutopilotFor(options).askNothing);
  TerminalUpdater updater(options, console, view, logged);
  updater.GetWizard().dryRun = options.dryRun;
  UpdateOutcome outcome = updater.Start();
  LogRunEnd(log, updater.GetWizard(), outcome);
  if (!options.silent) {
    for (const std::string& line : DryRunLines(updater.GetWizard()))
      console.Print(line);
  } else {
    console.Print(RunSummary(updater.GetWizard(), outcome, log));
  }
  // The handlers point into the finished run.
  for (int signal : kStopSignals)
    std::signal(signal, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);
  return outcome;
}
