#pragma once

// Memory kept for reuse below the pipeline: decoded-picture blocks that
// decoders share, and the image layer's textures and pixel buffers. Bounded
// pools, but an export fills them with its own sizes; its end lets them go.

#include "platform/image/PooledMemory.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace ravelmoss::av {

struct PooledMemory {
    image::PooledMemory image;
    std::size_t idleFrameBytes = 0; // decoded-picture memory kept for the next decoder
    std::size_t usedFrameBytes = 0; // in decoded pictures someone holds now

    bool operator==(const PooledMemory&) const = default;

    // Any thread.
    static PooledMemory now();
    // Lets every pool here and in the image layer free what it keeps, then
    // hands the heap's free pages back to the system. What is in use is
    // untouched. Any thread.
    static void releaseIdle();
    // While the returned handle lives, does releaseIdle() whenever the
    // pools have kept something and seen no use for `quiet`, and closes the
    // decoders of frame sources unused that long (FrameSource::closeUnused):
    // a paused editor keeps nothing for frames it is not drawing. Watched
    // at most once a second, on a thread of the handle's own, and only
    // after memory has moved (image::PooledMemory::changes): an idle editor
    // sleeps. Any thread.
    [[nodiscard]] static std::shared_ptr<void> releaseWhenQuiet(std::chrono::milliseconds quiet);
};

} // namespace ravelmoss::av
