#include "platform/image/PooledMemory.h"

#include "platform/gpu/Texture.h"
#include "platform/image/internal/IdlePools.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ravelmoss::image {

PooledMemory PooledMemory::now()
{
    PooledMemory memory;
    memory.idleTextureBytes = detail::idleTextureBytes();
    memory.idlePixelBufferBytes = detail::idlePixelBufferBytes();
    memory.liveTextureBytes = gpu::Texture::liveBytes();
    return memory;
}

void PooledMemory::releaseIdle()
{
    detail::releaseIdleTextures();
    detail::releaseIdlePixelBuffers();
}

void PooledMemory::releaseStale() { detail::releaseStaleTextures(); }

namespace {

// Pools note a change on every frame's memory, so the count is an atomic and
// the lock is taken only when someone waits. A waiter is counted before it
// reads the count and a change is counted before the waiters are read (both
// sequentially consistent), so either the waiter sees the new count or the
// change sees the waiter, and then its notification cannot fall between the
// waiter's test and its sleep: the waiter holds the lock across both.
struct ChangeSignal {
    std::atomic<std::uint64_t> count{0};
    std::atomic<int> waiters{0};
    std::mutex lock;
    std::condition_variable changed;
};

ChangeSignal& changeSignal()
{
    static auto* made = new ChangeSignal; // never destroyed: pools give back during exit
    return *made;
}

} // namespace

std::uint64_t PooledMemory::changes() { return changeSignal().count.load(); }

void PooledMemory::noteChange()
{
    ChangeSignal& signal = changeSignal();
    signal.count.fetch_add(1);
    if (signal.waiters.load() > 0) {
        std::lock_guard guard(signal.lock);
        signal.changed.notify_all();
    }
}

std::uint64_t PooledMemory::waitForChange(std::uint64_t seen)
{
    ChangeSignal& signal = changeSignal();
    std::unique_lock guard(signal.lock);
    ++signal.waiters;
    std::uint64_t now = 0;
    signal.changed.wait(guard, [&] { return (now = signal.count.load()) != seen; });
    --signal.waiters;
    return now;
}

} // namespace ravelmoss::image
