#include "platform/av/PooledMemory.h"

#include "platform/av/FrameSource.h"
#include "platform/av/internal/FramePool.h"
#include "platform/av/internal/QuietWatch.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ravelmoss::av {
namespace {

std::atomic<std::uint64_t> watchPasses{0};

class QuietWatch {
public:
    explicit QuietWatch(std::chrono::milliseconds quiet)
        : quiet_(quiet), pool_(FramePool::shared()), thread_([this] { run(); })
    {
    }
    ~QuietWatch()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        // Wakes the thread where it waits for the pools.
        image::PooledMemory::noteChange();
        thread_.join();
    }

private:
    bool stopping()
    {
        std::lock_guard guard(lock_);
        return stopping_;
    }

    // An idle editor must sleep: after what was kept when the watch began
    // has had its quiet time, the thread waits, without a timeout, until a
    // pool hands out or takes back memory or a frame source is asked for a
    // frame. Only then does it look every tick again, until that has been
    // quiet for `quiet_`; it lets the kept memory go and sleeps again.
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto tick = std::min<std::chrono::milliseconds>(quiet_, std::chrono::seconds(1));
        std::uint64_t seen = image::PooledMemory::changes();
        for (bool first = true;; first = false) {
            if (!first) {
                seen = image::PooledMemory::waitForChange(seen);
                if (stopping())
                    return;
            }
            Clock::time_point since = Clock::now();
            for (;;) {
                {
                    std::unique_lock guard(lock_);
                    if (changed_.wait_for(guard, tick, [this] { return stopping_; }))
                        return;
                }
                ++watchPasses;
                // A source unused for the quiet time closes its decoders even
                // while others work: a paused player's during an export.
                // Closing gives their pictures back, which counts as a change.
                FrameSource::closeUnused(quiet_);
                image::PooledMemory::releaseStale();
                const std::uint64_t now = image::PooledMemory::changes();
                if (now != seen) {
                    seen = now;
                    since = Clock::now();
                    continue;
                }
                if (Clock::now() - since < quiet_)
                    continue;
                const PooledMemory memory = PooledMemory::now();
                const std::size_t idle =
                    memory.idleFrameBytes + memory.image.idleTextureBytes + memory.image.idlePixelBufferBytes;
                if (idle > 0)
                    PooledMemory::releaseIdle();
                // Then asleep until the next change, whatever is left:
                // looking again without one would only repeat this.
                break;
            }
        }
    }

    const std::chrono::milliseconds quiet_;
    const std::shared_ptr<FramePool> pool_; // watched until the end, even at exit
    std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest exists
};

} // namespace

PooledMemory PooledMemory::now()
{
    PooledMemory memory;
    memory.image = image::PooledMemory::now();
    const FramePool::Statistics frames = FramePool::shared()->statistics();
    memory.idleFrameBytes = frames.idleBytes;
    memory.usedFrameBytes = frames.usedBytes;
    return memory;
}

void PooledMemory::releaseIdle()
{
    FramePool::shared()->releaseIdle();
    image::PooledMemory::releaseIdle();
    // Freed blocks stay in the allocator's arenas (one per thread that
    // decoded or encoded) unless they are trimmed.
    malloc_trim(0);
}

std::shared_ptr<void> PooledMemory::releaseWhenQuiet(std::chrono::milliseconds quiet)
{
    return std::make_shared<QuietWatch>(quiet);
}

std::uint64_t quietWatchPasses() { return watchPasses.load(); }

} // namespace ravelmoss::av
