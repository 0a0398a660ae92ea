// The device thread's cost per job: a round trip through the job queue
// against a bare hand-off between two threads (a mutex and a condition
// variable), measured in the same run.

#include "platform/gpu/Device.h"
#include "base/CpuCount.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace ravelmoss;

int main()
{
    gpu::Device* device = gpu::Device::shared();
    if (!device) {
        std::printf("no GPU device: %s\n", gpu::Device::unavailableReason().c_str());
        return 1;
    }
    const int n = 20000;
    int value = 0;
    for (int i = 0; i < 100; ++i) device->run(gpu::Lane::interactive, [&] { ++value; });
    auto a = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) device->run(gpu::Lane::interactive, [&] { ++value; });
    double ours = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count() / n;

    // Baseline: one worker thread, one request at a time.
    std::mutex m;
    std::condition_variable cv;
    int asked = 0, answered = 0;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return stop || asked > answered; });
            if (stop) return;
            ++value;
            ++answered;
            cv.notify_all();
        }
    });
    auto b = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        std::unique_lock lock(m);
        ++asked;
        cv.notify_all();
        cv.wait(lock, [&] { return answered == asked; });
    }
    double bare = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - b).count() / n;
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    worker.join();
    std::printf("renderer: %s; %d usable cores\n", device->renderer().c_str(), ravelmoss::usableCores());
    std::printf("%-40s %8.2f us  %-22s %8.2f us  ratio %.2fx\n", "job round trip (run and wait)", ours,
                "bare thread hand-off", bare, ours / bare);
    return value > 0 ? 0 : 1;
}
