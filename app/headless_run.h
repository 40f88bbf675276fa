#pragma once

#include <string>

#include "app/wizard.h"
#include "app/wizard_autopilot.h"
#include "app/wizard_services.h"
#include "app/wizard_view.h"
#include "status/update_outcome.h"

// Runs the wizard without a window, on the calling thread: start-up, then a
// tick every 200 ms, as the dialog's timer would, with the command line
// answering the wizard's questions, until the wizard closes the view. The
// silent updater runs it as it is; the terminal shows the view, asks what
// the command line leaves open and takes Ctrl-C.
class HeadlessRun {
 public:
  HeadlessRun(WizardView& view, const WizardServices& services, AutopilotSettings settings);
  virtual ~HeadlessRun() = default;
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  // Runs to the end and says how the run ended. An updater that carries no
  // package ends at once with kPackageDamaged.
  UpdateOutcome Run();

  Wizard& GetWizard() { return wizard_; }

 protected:
  // Shows the view after start-up and after each tick.
  virtual void Render() {}
  // Before each tick, and every few tens of milliseconds while a tick is
  // waited for, so that a request to stop is seen at once; may end the run
  // (through the wizard) when the user asked to cancel.
  virtual void BeforeTick() {}
  // A question the command line left open. Without anyone to ask, the
  // wizard waits; the terminal asks.
  virtual void Ask(OpenQuestion /*question*/) {}
  // What the run has to tell the user. It is logged; the terminal prints it
  // as well.
  virtual void Say(const std::string& text);

  Wizard wizard_;
  WizardAutopilot autopilot_;

 private:
  // Waits one tick of the wizard's timer, or less if the update ends first.
  void WaitForTick();

  bool workerEnded_ = false;
};

// A view for a run that shows nothing: the wizard logs what it finds and
// says, and the folder picker chooses nothing.
class QuietView : public WizardView {
 public:
  void ShowTitle(const std::string&) override {}
  void ShowStatus(const std::string&) override {}
  void ShowScanProgress(uint32_t, uint32_t, const std::string&) override {}
  void HideScanProgress() override {}
  void OfferChoice(const std::vector<std::string>&) override {}
  void AskForFolder() override {}
  void ShowFolder(const std::string&) override {}
  void AllowNext(bool) override {}
  void ShowUpdateStarted() override {}
  void ShowUpdateProgress(uint32_t, uint32_t) override {}
  void ShowResult(const std::string&) override {}
  void ShowFinishing(const std::string&) override {}
  void ShowMessage(const std::string&) override {}
  bool PickFolder(const std::string&, std::string*) override { return false; }
  void AddLogLine(const std::string&) override {}
  void Close() override {}
};

// True if the running program carries the three resources of an update
// package.
bool CarriesPackage();
