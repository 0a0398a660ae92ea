#include "platform/image/PooledMemory.h"

#include "platform/gpu/Texture.h"
#include "platform/image/internal/IdlePools.h"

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

} // namespace ravelmoss::image
