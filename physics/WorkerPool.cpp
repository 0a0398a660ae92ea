#include "physics/WorkerPool.h"

#include "base/CpuCount.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace CubePhysics {

namespace {

// Background simulation must never slow down playback or export: the workers
// run at a lower scheduling priority than the rest of the process.
constexpr int backgroundNiceness = 10;

} // namespace

WorkerPool::WorkerPool(int threadCount)
{
    for (int i = 0; i < std::max(threadCount, 1); ++i)
        threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

WorkerPool& WorkerPool::background()
{
    static WorkerPool pool(std::clamp(ravelmoss::usableCores() / 2, 1, 2));
    return pool;
}

void WorkerPool::submit(std::function<void()> task)
{
    {
        std::lock_guard guard(lock_);
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::work()
{
    // On Linux the niceness of a thread is its own; failure only leaves the
    // worker at normal priority.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), backgroundNiceness);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // A failing task (a plane function that throws, memory running out)
        // loses only its head start: readers simulate the rest themselves.
        try {
            task();
        } catch (...) {
        }
    }
}

} // namespace CubePhysics
