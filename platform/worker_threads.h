#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Runs `work` on the calling thread and on up to `threads - 1` threads more
// (the system's own, see StartThread), and returns once every run has
// returned. A thread that cannot be started is done without, so `work`
// should take its items from a counter it shares: the runs that do start
// then share what the missing ones would have done.
void RunOnThreads(size_t threads, const std::function<void()>& work);

}  // namespace platform
