#include "platform/av/PooledMemory.h"

#include "platform/av/FrameSource.h"
#include "platform/av/internal/FramePool.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ravelmoss::av {
namespace {

// What changes while anything decodes or renders.
struct Activity {
    PooledMemory memory;
    std::int64_t allocated = 0;
    std::int64_t reused = 0;
    bool operator==(const Activity&) const = default;
};

Activity activity()
{
    Activity now;
    now.memory = PooledMemory::now();
    const FramePool::Statistics frames = FramePool::shared()->statistics();
    now.allocated = frames.allocated;
    now.reused = frames.reused;
    return now;
}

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
        thread_.join();
    }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto tick = std::min<std::chrono::milliseconds>(quiet_, std::chrono::seconds(1));
        Activity last = activity();
        Clock::time_point since = Clock::now();
        std::unique_lock guard(lock_);
        while (!changed_.wait_for(guard, tick, [this] { return stopping_; })) {
            // A source unused for the quiet time closes its decoders even
            // while others work: a paused player's during an export.
            FrameSource::closeUnused(quiet_);
            image::PooledMemory::releaseStale();
            const Activity now = activity();
            if (!(now == last)) {
                last = now;
                since = Clock::now();
                continue;
            }
            const std::size_t idle =
                now.memory.idleFrameBytes + now.memory.image.idleTextureBytes + now.memory.image.idlePixelBufferBytes;
            if (idle > 0 && Clock::now() - since >= quiet_) {
                PooledMemory::releaseIdle();
                last = activity();
                since = Clock::now();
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

} // namespace ravelmoss::av
