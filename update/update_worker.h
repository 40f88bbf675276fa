#pragma once

// The update worker thread's body: installs the package into installPath,
// reporting through the status block (states 8, 10, 11, phase, progress and
// the report of what failed).
unsigned long UpdateThreadProc(void* parameter);
