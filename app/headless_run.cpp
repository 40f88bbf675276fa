#include "app/headless_run.h"

#include <chrono>
#include <thread>
#include <utility>

#include "package/package_resources.h"
#include "platform/resources.h"
#include "platform/thread.h"

namespace {

// How often a wait for the next tick looks at what the user asked: well
// within the tenth of a second in which a stop is to be seen.
constexpr int kWaitSliceMs = 50;

bool HasResource(int id, const char* type) {
  platform::ResourceRef ref;
  return platform::LookupResource(id, type, &ref) && ref.size != 0;
}

}  // namespace

bool CarriesPackage() {
  return HasResource(kSettingsResourceId, kSettingsResourceType) &&
         HasResource(kFileStructureResourceId, kFileStructureResourceType) &&
         HasResource(kPayloadResourceId, kPayloadResourceType);
}

HeadlessRun::HeadlessRun(WizardView& view, const WizardServices& services,
                         AutopilotSettings settings)
    : wizard_(view, services),
      autopilot_(wizard_, std::move(settings), [this](const std::string& text) { Say(text); }) {}

void HeadlessRun::Say(const std::string& text) {
  wizard_.Events().Note(text);
}

UpdateOutcome HeadlessRun::Run() {
  if (!CarriesPackage()) {
    Say("This updater carries no update package. Stamp one into it with quillmar-pack build "
        "--stub " +
        platform::ExecutablePath() + " ...");
    return UpdateOutcome::kPackageDamaged;
  }
  wizard_.OnInitDialog();
  autopilot_.Start();
  Render();
  while (!wizard_.IsClosed()) {
    BeforeTick();
    if (wizard_.IsClosed())
      break;
    wizard_.OnTimer();
    // What the tick showed comes before anything said about it.
    Render();
    OpenQuestion question = autopilot_.AfterTick();
    if (question != OpenQuestion::kNone && !wizard_.IsClosed())
      Ask(question);
    Render();
    if (!wizard_.IsClosed())
      WaitForTick();
  }
  return wizard_.Outcome();
}

void HeadlessRun::WaitForTick() {
  // While the update runs or clears up after Exit, the tick ends early when
  // the worker does, so that the run ends as soon as the update has rather
  // than up to a whole tick later: on a quick update that wait would be a
  // tenth of it. A worker seen ending once is not waited for again. The
  // wait is cut into slices, and what the user asked meanwhile is looked at
  // after each.
  for (int waited = 0; waited < kTimerPeriodMs; waited += kWaitSliceMs) {
    if (waited > 0) {
      BeforeTick();
      if (wizard_.IsClosed())
        return;
    }
    platform::ThreadHandle worker = wizard_.WorkerThread();
    if (worker != nullptr && !workerEnded_ &&
        (wizard_.IsUpdateRunning() || wizard_.IsFinishing())) {
      workerEnded_ = platform::WaitForThread(worker, kWaitSliceMs);
      if (workerEnded_)
        return;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs));
    }
  }
}
