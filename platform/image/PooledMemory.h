#pragma once

// Memory the image layer keeps after its holders let it go, so that the next
// frame of the same size costs no allocation: pooled textures and pixel
// buffers. Each pool is bounded, but an export fills them with its own sizes
// and nothing else would let those go; whoever ends such a burst of work
// calls releaseIdle().

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ravelmoss::image {

struct PooledMemory {
    std::size_t idleTextureBytes = 0;     // kept by the texture pool
    std::size_t idlePixelBufferBytes = 0; // kept by the pixel-buffer pool
    std::size_t liveTextureBytes = 0;     // every texture that exists, in use or kept

    bool operator==(const PooledMemory&) const = default;

    // How long the pixel-buffer pool (and platform/av's pool of decoded
    // pictures) keeps what was given back and not asked for again.
    // Frames ask again within a frame's time for the sizes they use: 40 ms
    // in playback, 100 to 250 ms for a drawn 1080p frame on a processor;
    // and a miss costs a fresh block's page faults, a few milliseconds.
    // Much longer, and an export carries its passed clips' sizes idle
    // beside the pictures it is coding (30 to 60 MB at its peak with a
    // second).
    static constexpr std::chrono::milliseconds idleAge{300};

    // Any thread.
    static PooledMemory now();
    // Lets everything kept go; what is in use comes back to the pools as
    // before. Any thread.
    static void releaseIdle();
    // Lets go of the textures kept unused longer than the pool keeps them
    // (a second), which otherwise goes only at the pool's next use: a still
    // drawn on the device before frames made on the processor would leave
    // its sizes there to the end of an export. Any thread.
    static void releaseStale();

    // How many times a pool here or in platform/av has handed out or taken
    // back memory: what whoever lets idle memory go watches, so that it can
    // sleep while nothing moves instead of looking every so often. Letting
    // kept memory go does not count. Any thread.
    static std::uint64_t changes();
    // Counts one change and wakes whoever waits for one. Cheap while nobody
    // waits. Any thread.
    static void noteChange();
    // Blocks until changes() differs from `seen`; returns it then.
    static std::uint64_t waitForChange(std::uint64_t seen);
};

} // namespace ravelmoss::image
