#pragma once

#include <chrono>
#include <functional>

namespace ravelmoss::foundation {

// True on the thread of Qt's event loop (the main thread). False when there
// is no application object.
bool isMainThread();

// Runs a job on the main thread after a delay, from any thread. Without a
// running application object the job is dropped, as runOnMainQueue does.
void runOnMainQueueAfter(std::chrono::milliseconds delay, std::function<void()> job);

} // namespace ravelmoss::foundation
