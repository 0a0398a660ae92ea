#pragma once

// Picture memory for video decoders, recycled and never cleared. FFmpeg's
// own pools clear every new picture and live only as long as one codec
// context, so a decoder that opens, seeks or warms up pays for zero-filling
// and faulting in megabytes a frame. This pool is shared by every decoder
// that attaches to it and kept across seeks and re-opens; the pictures it
// hands out are refcounted and keep it alive, so it is freed by whichever
// lets go last: its owner or the last picture. Internal to platform/av.

#include "platform/image/PooledMemory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

struct AVCodecContext;
struct AVFrame;

namespace ravelmoss::av {

class FramePool : public std::enable_shared_from_this<FramePool> {
public:
    // `idleLimit`: bytes of returned pictures kept for reuse; beyond it the
    // longest idle go back to the system. So do those left idle longer than
    // `idleAge`: decoders ask again within moments for what they give back,
    // and memory a passed clip gave back (in an export, a UHD clip's
    // pictures while the rest of the movie is coded) is of no use to later
    // ones of other sizes.
    static std::shared_ptr<FramePool> make(std::size_t idleLimit,
                                           std::chrono::milliseconds idleAge = image::PooledMemory::idleAge);
    // The process's pool, which every playback and export decoder shares: a
    // clip's decoder opened at a join takes the memory the clip before let go.
    static const std::shared_ptr<FramePool>& shared();
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Makes the codec take its pictures from this pool; before avcodec_open2.
    // The caller keeps the pool alive as long as the codec context (pictures
    // already handed out keep it alive on their own). Codecs that cannot
    // decode into memory of ours, and hardware frames, keep FFmpeg's own.
    void attach(AVCodecContext* codec);

    struct Statistics {
        std::int64_t allocated = 0; // blocks ever taken from the system
        std::int64_t reused = 0;    // blocks handed out again
        std::size_t idleBytes = 0;  // kept for reuse now
        std::size_t usedBytes = 0;  // in pictures handed out and not yet returned
        bool operator==(const Statistics&) const = default;
    };
    Statistics statistics() const;

    // Frees every kept block; pictures in use come back as before.
    void releaseIdle();

private:
    struct Block;
    FramePool(std::size_t idleLimit, std::chrono::milliseconds idleAge);
    static int getBuffer(AVCodecContext* codec, AVFrame* frame, int flags);
    static void release(void* opaque, std::uint8_t* data);
    // A block of at least `bytes`, its owner set; null when memory ran out.
    std::unique_ptr<Block> take(std::size_t bytes);
    void giveBack(std::unique_ptr<Block> block);
    // Moves the blocks idle longer than the age into `freed`; under the lock.
    void takeStale(std::deque<std::unique_ptr<Block>>& freed);

    const std::size_t idleLimit_;
    const std::chrono::milliseconds idleAge_;
    mutable std::mutex lock_;
    std::deque<std::unique_ptr<Block>> idle_; // oldest returned first
    Statistics statistics_;
};

} // namespace ravelmoss::av
