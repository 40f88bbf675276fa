#pragma once

#include <atomic>

#include "status/update_events.h"
#include "status/update_report.h"
#include "status/update_request.h"
#include "status/update_status.h"

// Carries out one update on the calling thread (the front end runs it on a
// thread of its own). It publishes its progress into `status`, the run's
// status block: wizardState 8, 10 and 11, phase, phaseProgress and the
// table's counts; tells what it does to `events`; and asks `stop` before
// each change, ending with nothing changed, or undoing what it changed, when
// it is set. The report goes into status.report with the store of state 11,
// before the old versions are freed, and is returned once they are, or once
// the staging folder is retired and handed to a process of its own (see
// UpdateRequest::handOverCleanUp).
UpdateReport RunUpdate(const UpdateRequest& request, UpdateStatus& status, UpdateEvents& events,
                       const std::atomic<bool>& stop);
