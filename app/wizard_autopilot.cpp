#include "app/wizard_autopilot.h"

#include <utility>

#include "platform/files.h"
#include "platform/path.h"

std::string AbsoluteFolder(std::string folder) {
  if (!folder.empty())
    folder = platform::AbsolutePath(folder);
  return platform::NormalFolder(folder);
}

bool IsFolder(const std::string& path) {
  platform::PathKind kind = platform::GetPathKind(path);
  return kind == platform::PathKind::kFolder || kind == platform::PathKind::kLink;
}

WizardAutopilot::WizardAutopilot(Wizard& wizard, AutopilotSettings settings,
                                 std::function<void(const std::string&)> say)
    : wizard_(wizard), settings_(std::move(settings)), say_(std::move(say)) {}

void WizardAutopilot::Start() {
  // The countdown gives a person time to read the title; when nobody is
  // asked, or the folder is given, there is nothing to wait for.
  if (settings_.askNothing || !settings_.folder.empty())
    wizard_.countdown = 0;
  if (!settings_.folder.empty())
    wizard_.settings.scanDrives = 0;
}

void WizardAutopilot::Say(const std::string& text) {
  if (say_)
    say_(text);
}

void WizardAutopilot::End(UpdateOutcome outcome, const std::string& why) {
  Say(why);
  wizard_.EndRun(outcome);
}

OpenQuestion WizardAutopilot::AfterTick() {
  switch (wizard_.Question()) {
    case OpenQuestion::kChooseInstallation:
      if (!settings_.askNothing)
        return OpenQuestion::kChooseInstallation;
      for (const std::string& folder : wizard_.FoundInstallations())
        Say("Found " + folder);
      End(UpdateOutcome::kNoInstallationChosen,
          "Several installations were found. Give the one to update with " +
              settings_.folderOption + ".");
      return OpenQuestion::kNone;
    case OpenQuestion::kEnterPath:
      if (!settings_.folder.empty() && !folderTried_)
        return EnterGivenFolder();
      if (!settings_.askNothing)
        return OpenQuestion::kEnterPath;
      if (settings_.folder.empty()) {
        End(UpdateOutcome::kNoInstallationFound,
            "This update needs the folder of the installation. Give it with " +
                settings_.folderOption + ".");
      }
      return OpenQuestion::kNone;
    case OpenQuestion::kNone:
      if (wizard_.State() == WizardState::kFinished && settings_.exitWhenFinished && !exitTaken_) {
        exitTaken_ = true;
        // The worker may have stored the end after this tick looked at the
        // state: one more tick puts the final text into the view before
        // Exit, which waits for the worker, is taken.
        wizard_.OnTimer();
        wizard_.OnNext();
      }
      return OpenQuestion::kNone;
  }
  return OpenQuestion::kNone;
}

OpenQuestion WizardAutopilot::EnterGivenFolder() {
  folderTried_ = true;
  const std::string folder = AbsoluteFolder(settings_.folder);
  // The path field shows the folder either way, so that a person who may
  // still be asked sees what was given.
  std::string refusal;
  if (!IsFolder(folder)) {
    wizard_.TypeFolder(folder);
    refusal = "There is no folder " + folder + ".";
  } else {
    if (wizard_.EnterFolder(folder))
      return OpenQuestion::kNone;
    refusal = folder + wizard_.RefusalOf(folder);
  }
  if (settings_.askNothing) {
    End(UpdateOutcome::kWrongInstallation, refusal);
    return OpenQuestion::kNone;
  }
  Say(refusal);
  return OpenQuestion::kEnterPath;
}
