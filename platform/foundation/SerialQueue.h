#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ravelmoss::foundation {

// A labelled queue that runs its jobs one at a time, in submission order, on
// a thread of its own. The thread starts with the first job and ends when the
// queue is destroyed, after the jobs already submitted have run.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    // Any thread. Never blocks.
    void async(std::function<void()> job);

    // Any thread but the queue's own. Returns after the job has run.
    void sync(const std::function<void()>& job);

    // True on the queue's own thread, while it runs one of its jobs.
    bool isCurrent() const;

    // Main thread, as the process ends: waits until every queue of the
    // process has run the jobs submitted to it, at most `patience`, and says
    // whether they all have. A job still drawing or decoding while the
    // process's static objects are destroyed reads freed state (a font table,
    // a codec's tables), and the queue of an object let go from its own job
    // has no owner left to wait for it.
    static bool finishAllForExit(std::chrono::milliseconds patience);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs a job on the thread of Qt's event loop (the main thread). Without a
// running application object the job is dropped: there is no main thread to
// run it on.
void runOnMainQueue(std::function<void()> job);

} // namespace ravelmoss::foundation
