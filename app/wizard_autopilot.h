#pragma once

#include <functional>
#include <string>

#include "app/wizard.h"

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
  // How people give the folder on this program's command line, for the
  // sentence that asks for it ("--path DIR", "/D=DIR").
  std::string folderOption = "--path DIR";
};

// Answers the wizard's questions from the command line, for every front end:
// the silent run, the terminal and the dialog. It gives a folder as a person
// types one (Wizard::EnterFolder), so that a folder given is checked exactly
// as a typed one.
class WizardAutopilot {
 public:
  // `say` takes what the run has to tell the user, such as why it ends.
  WizardAutopilot(Wizard& wizard, AutopilotSettings settings,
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
  AutopilotSettings settings_;
  std::function<void(const std::string&)> say_;
  bool folderTried_ = false;
  bool exitTaken_ = false;
};

// A folder as the update wants it: absolute, and without a trailing
// separator unless it is a root (see platform/path.h).
std::string AbsoluteFolder(std::string folder);

// True for a folder, or a link to one (the update works through it).
bool IsFolder(const std::string& path);
