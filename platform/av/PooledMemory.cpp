#include "platform/av/PooledMemory.h"

#include "platform/av/internal/FramePool.h"

#include <malloc.h>

namespace ravelmoss::av {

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

} // namespace ravelmoss::av
