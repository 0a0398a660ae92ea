#pragma once

// Textures for intermediates, kept between renders for reuse. Internal to
// platform/image.

#include "platform/gpu/Texture.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace ravelmoss::image::detail {

// Textures for intermediates, bucketed in 64-pixel steps, kept up to a byte
// budget between renders. Taken on the device thread; given back from any
// thread, as a rendered texture returns when its last holder lets it go:
// a fresh texture costs more than a pass (a software renderer clears and
// faults in every page of it). Beyond the budget the longest idle go, so the
// pool keeps the sizes the present frames use, not those of the largest
// picture it ever saw; so do those idle longer than `idleAge`: frames ask
// again within moments for the sizes they use, and one-off sizes (a still's
// reduction, a passed clip's) would otherwise stay until the budget pushes
// them out, beside an export's pictures. A second, longer than the pixel
// buffers' PooledMemory::idleAge: on a loaded machine the bands of a large
// still's reduction come more than a moment apart, and a band's textures
// let go by then would be made anew beside the copy being drawn.
class TexturePool {
public:
    explicit TexturePool(std::size_t budget = std::size_t(256) << 20,
                         std::chrono::milliseconds idleAge = std::chrono::seconds(1))
        : budget_(budget), idleAge_(idleAge)
    {
    }

    // A texture of at least w x h, rounded up to the 64-pixel bucket, and
    // 32 pixels more where that is a power of two (below 8192). Null when
    // the device refuses a new one. Device thread.
    std::shared_ptr<gpu::Texture> take(int w, int h, gpu::TextureFormat format);

    // Sources and rendered textures need their own size: reads past a
    // source's edge must meet the border, and a rendered texture's size is
    // its picture's extent.
    std::shared_ptr<gpu::Texture> takeExact(int bw, int bh, gpu::TextureFormat format);

    // Keeps `t` for the next take of its size and format. Any thread.
    void give(std::shared_ptr<gpu::Texture> t);

    std::size_t idleBytes();

    // Lets every kept texture go; those in use come back as before.
    void releaseIdle();
    // Lets go of the textures kept longer than the idle age, as the next
    // take or give would: for when nothing is drawn for a while. Any thread.
    void releaseStale();

    // The process's pool. Never destroyed: rendered textures may come back
    // during exit.
    static TexturePool& shared();

private:
    struct Idle {
        std::shared_ptr<gpu::Texture> texture;
        std::chrono::steady_clock::time_point returned;
    };
    // Moves the textures idle longer than the age into `stale`; under the lock.
    void takeStale(std::vector<std::shared_ptr<gpu::Texture>>& stale);

    std::mutex mutex_; // guards free_ and kept_
    std::deque<Idle> free_; // oldest returned first
    std::size_t kept_ = 0;
    const std::size_t budget_;
    const std::chrono::milliseconds idleAge_;
};

} // namespace ravelmoss::image::detail
