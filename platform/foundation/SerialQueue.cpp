#include "platform/foundation/SerialQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace ravelmoss::foundation {

namespace {

// Jobs submitted to any queue and not yet run to their end. Never destroyed:
// queue threads may still count down while the process's statics go.
struct Outstanding {
    std::mutex lock;
    std::condition_variable none;
    std::size_t jobs = 0;
};

Outstanding& outstanding()
{
    static auto* counted = new Outstanding;
    return *counted;
}

} // namespace

struct SerialQueue::State {
    std::string label;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
    std::thread::id threadID;

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [&] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
            job = nullptr; // what it holds goes before the job counts as run
            Outstanding& all = outstanding();
            std::lock_guard counted(all.lock);
            if (--all.jobs == 0)
                all.none.notify_all();
        }
    }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>())
{
    state_->label = std::move(label);
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (state_->thread.joinable()) {
        // A job that drops the last reference to its own queue cannot join itself.
        if (std::this_thread::get_id() == state_->thread.get_id())
            state_->thread.detach();
        else
            state_->thread.join();
    }
}

const std::string& SerialQueue::label() const
{
    return state_->label;
}

void SerialQueue::async(std::function<void()> job)
{
    // Everything happens under the lock: once it is released the job may run
    // and drop the last reference to this queue, so `this` must not be
    // touched after.
    std::lock_guard guard(state_->lock);
    {
        Outstanding& all = outstanding();
        std::lock_guard counted(all.lock);
        ++all.jobs;
    }
    state_->jobs.push_back(std::move(job));
    if (!state_->thread.joinable()) {
        // The thread holds the state alive, so a detached thread never
        // outlives what it reads.
        state_->thread = std::thread([state = state_] { state->run(); });
        state_->threadID = state_->thread.get_id();
    }
    state_->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job)
{
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;
    async([&] {
        job();
        std::lock_guard guard(doneLock);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock guard(doneLock);
    doneWake.wait(guard, [&] { return done; });
}

bool SerialQueue::finishAllForExit(std::chrono::milliseconds patience)
{
    Outstanding& all = outstanding();
    std::unique_lock guard(all.lock);
    return all.none.wait_for(guard, patience, [&] { return all.jobs == 0; });
}

bool SerialQueue::isCurrent() const
{
    std::lock_guard guard(state_->lock);
    return state_->thread.joinable() && std::this_thread::get_id() == state_->threadID;
}

#if defined(__SANITIZE_THREAD__)
namespace {

// Qt's event queue hands a job over with futexes the thread sanitizer cannot
// see. The job travels in this wrapper, whose every move ends by releasing
// the place it moved to: the last move is into the object Qt posts, so all
// the posting thread wrote, that object included, comes before the run,
// which acquires the same place before it touches anything of the job.
// Whichever thread lets go of Qt's object last destroys it, the posting one
// too when the job has already run: the run releases once more as it ends,
// and the destruction acquires.
struct HandedOverJob {
    std::function<void()> job;

    explicit HandedOverJob(std::function<void()> job) : job(std::move(job)) { __tsan_release(this); }
    HandedOverJob(HandedOverJob&& other) noexcept : job(std::move(other.job)) { __tsan_release(this); }
    HandedOverJob(const HandedOverJob&) = delete;
    HandedOverJob& operator=(const HandedOverJob&) = delete;
    HandedOverJob& operator=(HandedOverJob&&) = delete;
    ~HandedOverJob() { __tsan_acquire(this); }

    void operator()()
    {
        __tsan_acquire(this);
        job();
        __tsan_release(this);
    }
};

} // namespace
#endif

void runOnMainQueue(std::function<void()> job)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
#if defined(__SANITIZE_THREAD__)
    QMetaObject::invokeMethod(application, HandedOverJob(std::move(job)), Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
#endif
}

} // namespace ravelmoss::foundation
