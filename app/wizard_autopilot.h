#pragma once

#include <functional>
#include <string>

#include "app/wizard.h"
#include "app/wizard_view.h"

// What the command line answers in place of a person.
struct AutopilotSettings {
  // The installation's folder (--path, /D=); empty when none was given. A
  // folder given replaces the drive scan.
  std::string folder;
  // Nobody may be asked (--yes, --silent, and on Linux --path): a question
  // the command line does not answer ends the run with its exit code, and so
  // does a folder given that is refused.
  bool askNothing = false;
  // Takes Exit as soon as the update has finished, instead of waiting for a
  // person to press it.
  bool exitWhenFinished = false;
};

// The question the wizard is left waiting on for a person to answer.
enum class OpenQuestion { kNone, kChooseInstallation, kEnterPath };

// Answers the wizard's questions from the command line, for every front end:
// the silent run, the terminal and the dialog. It works through the wizard's
// own handlers, as a person would, so that a folder given is checked exactly
// as a typed one.
class WizardAutopilot {
 public:
  // `say` takes what the run has to tell the user, such as why it ends.
  WizardAutopilot(Wizard& wizard, WizardView& view, AutopilotSettings settings,
                  std::function<void(const std::string& text)> say);

  // After the wizard's start-up: a folder given replaces the search and the
  // countdown before path entry.
  void Start();

  // After each tick of the wizard: gives it what the command line has for
  // the state it is in. Returns the question that is left to a person.
  OpenQuestion AfterTick();

  const AutopilotSettings& Settings() const { return settings_; }

 private:
  OpenQuestion EnterGivenFolder();
  void Say(const std::string& text);
  void End(UpdateOutcome outcome, const std::string& why);

  Wizard& wizard_;
  WizardView& view_;
  AutopilotSettings settings_;
  std::function<void(const std::string&)> say_;
  bool folderTried_ = false;
  bool exitTaken_ = false;
};

// A folder as the update wants it: absolute (the worker joins paths by
// plain concatenation) and without a trailing separator. On Linux "~/" at
// the start stands for the home folder.
std::string AbsoluteFolder(std::string folder);

// True for a folder, or a link to one (the update works through it).
bool IsFolder(const std::string& path);
