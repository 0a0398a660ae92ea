#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace CubePhysics {

// A few low-priority threads that run simulations ahead of the frames that
// need them. Each task runs to its end on one thread; tasks still queued when
// the pool goes away are dropped (readers simulate what they need themselves).
class WorkerPool {
public:
    explicit WorkerPool(int threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The pool of the process that every world, field and surface shares;
    // made on first use.
    static WorkerPool& background();

    // Any thread. Returns at once.
    void submit(std::function<void()> task);

private:
    void work();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace CubePhysics
