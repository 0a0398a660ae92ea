#include "platform/foundation/WorkPool.h"

#include "platform/foundation/MediaBudget.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ravelmoss::foundation {

struct WorkPool::State {
    std::string label;
    int maximumThreads = 1;
    bool lowPriority = false;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable drained;
    std::condition_variable jobEnded;
    std::atomic<bool> ending = false;
    std::deque<std::function<void()>> jobs;
    int threads = 0;
    int idle = 0;
    int running = 0;
    bool stopping = false;

    static void run(const std::shared_ptr<State>& state)
    {
        // Ten steps below the process's main thread, not an absolute 10: an
        // editor started under `nice` would otherwise analyse media at the
        // same priority as its own window.
        if (state->lowPriority) {
            const int base = getpriority(PRIO_PROCESS, id_t(getpid()));
            setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), std::min(19, base + 10));
        }
        std::unique_lock guard(state->lock);
        for (;;) {
            ++state->idle;
            const bool woke = state->wake.wait_for(guard, std::chrono::seconds(10),
                                                   [&] { return state->stopping || !state->jobs.empty(); });
            --state->idle;
            if (state->jobs.empty() && (!woke || state->stopping)) {
                --state->threads;
                state->drained.notify_all();
                return;
            }
            auto job = std::move(state->jobs.front());
            state->jobs.pop_front();
            ++state->running;
            guard.unlock();
            job();
            job = nullptr;
            guard.lock();
            --state->running;
            state->jobEnded.notify_all();
        }
    }
};

WorkPool::WorkPool(std::string label, int maximumThreads, bool lowPriority) : state_(std::make_shared<State>())
{
    state_->label = std::move(label);
    state_->maximumThreads = std::max(1, maximumThreads);
    state_->lowPriority = lowPriority;
}

WorkPool::~WorkPool()
{
    std::unique_lock guard(state_->lock);
    state_->stopping = true;
    state_->wake.notify_all();
    state_->drained.wait(guard, [&] { return state_->threads == 0; });
}

const std::string& WorkPool::label() const
{
    return state_->label;
}

const std::atomic<bool>* WorkPool::endingFlag() const
{
    return &state_->ending;
}

void WorkPool::finishForExit(std::chrono::milliseconds patience)
{
    std::unique_lock guard(state_->lock);
    state_->ending = true;
    // The waiting jobs are let go without being destroyed: what they hold
    // (a catalog, a document) is no longer safe to tear down this late.
    // They stay reachable from here, so that a leak checker run at exit
    // doesn't report what is kept on purpose.
    static auto* const abandoned = new std::vector<std::deque<std::function<void()>>>;
    abandoned->push_back(std::move(state_->jobs));
    state_->jobs.clear();
    state_->jobEnded.wait_for(guard, patience, [&] { return state_->running == 0; });
}

void WorkPool::async(std::function<void()> job)
{
    std::lock_guard guard(state_->lock);
    state_->jobs.push_back(std::move(job));
    if (state_->idle < int(state_->jobs.size()) && state_->threads < state_->maximumThreads) {
        ++state_->threads;
        // Each thread holds the state, so a detached thread never outlives
        // what it reads.
        std::thread([state = state_] { State::run(state); }).detach();
    }
    state_->wake.notify_one();
}

WorkPool& WorkPool::utility()
{
    // Never destroyed: jobs may still run while the process exits.
    static auto* pool = new WorkPool("Media.utility", std::max(4, 2 * MediaBudget::shared().cores), true);
    return *pool;
}

} // namespace ravelmoss::foundation
