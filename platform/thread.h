#pragma once

namespace platform {

// An opaque handle of a thread started by StartThread.
using ThreadHandle = void*;
using ThreadProc = unsigned long (*)(void* parameter);

// Starts `proc(parameter)` on a new detached thread with the default stack
// size. Returns its handle, or nullptr (and LastOsError()) on failure.
ThreadHandle StartThread(ThreadProc proc, void* parameter);

// Waits until the thread has returned; true if it has. `timeoutMs` < 0 waits
// without limit.
bool WaitForThread(ThreadHandle handle, int timeoutMs = -1);

// Closes the handle; the thread itself goes on running.
void CloseThreadHandle(ThreadHandle handle);

}  // namespace platform
