#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ravelmoss::foundation {

// Jobs that run concurrently on a pool of threads, in submission order as
// threads come free. Threads start as jobs arrive, up to a bound, and end
// after a while without work. The utility pool's threads run at low
// priority (a higher nice value), so analysis and derived media give way to
// playback and the user interface.
class WorkPool {
public:
    WorkPool(std::string label, int maximumThreads, bool lowPriority);
    // Waits for the jobs already submitted.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Any thread. Never blocks.
    void async(std::function<void()> job);

    const std::string& label() const;

    // Set once the process is ending: long jobs (a reversed copy, an
    // isolated voice, a matte movie) poll it and stop early.
    const std::atomic<bool>* endingFlag() const;
    // For the end of the process: jobs not yet started never run, running
    // ones are asked to stop through the flag above, and this waits up to
    // `patience` for them. A job still running while the process's static
    // objects and libraries are torn down can crash the exit (an encoder's
    // threads read a library's freed state, a job reads a destroyed static).
    void finishForExit(std::chrono::milliseconds patience);

    // The process's pool for media work at utility priority: loading media,
    // derived media and analyses. Its bound leaves room for long jobs (a
    // reversed copy) beside short ones (opening a file). A program finishes
    // it for exit as main returns, before any static object is destroyed.
    static WorkPool& utility();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace ravelmoss::foundation
