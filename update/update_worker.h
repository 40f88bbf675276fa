#pragma once

#include <functional>

// The update worker thread's body: installs the package into installPath,
// reporting through the status block (states 8, 10, 11, phase, progress and
// the report of what failed).
unsigned long UpdateThreadProc(void* parameter);

// Called on the worker's thread after each store the worker itself makes into
// wizardState, phase or phaseProgress, so that tests can record every value
// the dialog's timer could see. Set it before the worker starts; an empty
// function (the default) turns it off.
void SetUpdateStepObserver(std::function<void()> observer);
