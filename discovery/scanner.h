#pragma once

#include <string>

// Resets installCount and starts the scan thread; returns at once.
void StartScan();

// The scan thread's body: walks every fixed drive, records installations of
// the required version, then stores state 3 and clears scanThread.
unsigned long ScanThreadProc(void* parameter);
