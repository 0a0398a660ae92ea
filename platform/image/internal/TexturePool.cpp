#include "platform/image/internal/TexturePool.h"

#include "platform/gpu/Device.h"
#include "platform/image/PooledMemory.h"

#include <iterator>
#include <vector>

namespace ravelmoss::image::detail {

namespace {
// A side of an intermediate: the 64-pixel bucket, moved off a power of two.
// The software renderer builds its machine code for a program once per
// combination of its textures' sides being powers of two or not; buckets
// that are sometimes one and sometimes not made a picture at a new size
// (a user trying sizes for an overlay) pay for new code in every pass. A
// side that is never one keeps the same code for every size. Sides of 8192
// and more stay as they are, within every device's texture limit.
int bucketSide(int n)
{
    n = (n + 63) / 64 * 64;
    const bool powerOfTwo = n > 0 && (n & (n - 1)) == 0;
    return powerOfTwo && n < 8192 ? n + 32 : n;
}
} // namespace

std::shared_ptr<gpu::Texture> TexturePool::take(int w, int h, gpu::TextureFormat format)
{
    return takeExact(bucketSide(w), bucketSide(h), format);
}

void TexturePool::takeStale(std::vector<std::shared_ptr<gpu::Texture>>& stale)
{
    const auto before = std::chrono::steady_clock::now() - idleAge_;
    while (!free_.empty() && free_.front().returned < before) {
        kept_ -= free_.front().texture->byteSize();
        stale.push_back(std::move(free_.front().texture));
        free_.pop_front();
    }
}

std::shared_ptr<gpu::Texture> TexturePool::takeExact(int bw, int bh, gpu::TextureFormat format)
{
    PooledMemory::noteChange();
    std::vector<std::shared_ptr<gpu::Texture>> stale; // released outside the lock
    {
        std::lock_guard lock(mutex_);
        takeStale(stale);
        for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
            const gpu::Texture& kept = *it->texture;
            if (kept.stale() || kept.width() != bw || kept.height() != bh || kept.format() != format)
                continue;
            auto t = std::move(it->texture);
            free_.erase(std::next(it).base());
            kept_ -= t->byteSize();
            return t;
        }
    }
    // The stale go before a new texture is made, not after: on a busy
    // machine, where a large still's bands come further apart than the idle
    // age, each band's textures would otherwise live on beside the next's.
    stale.clear();
    return gpu::Texture::make(bw, bh, format);
}

void TexturePool::give(std::shared_ptr<gpu::Texture> t)
{
    if (!t || t->stale()) return; // its device, and its memory, are gone
    PooledMemory::noteChange();
    std::vector<std::shared_ptr<gpu::Texture>> released; // released outside the lock
    std::lock_guard lock(mutex_);
    if (t->byteSize() > budget_) return; // released outside the lock, as t goes
    kept_ += t->byteSize();
    free_.push_back({std::move(t), std::chrono::steady_clock::now()});
    takeStale(released);
    while (kept_ > budget_) {
        kept_ -= free_.front().texture->byteSize();
        released.push_back(std::move(free_.front().texture));
        free_.pop_front();
    }
}

std::size_t TexturePool::idleBytes()
{
    std::lock_guard lock(mutex_);
    return kept_;
}

void TexturePool::releaseIdle()
{
    std::deque<Idle> idle;
    {
        std::lock_guard lock(mutex_);
        idle.swap(free_);
        kept_ = 0;
    }
}

void TexturePool::releaseStale()
{
    std::vector<std::shared_ptr<gpu::Texture>> stale; // released outside the lock
    std::lock_guard lock(mutex_);
    takeStale(stale);
}

TexturePool& TexturePool::shared()
{
    static TexturePool* pool = [] {
        auto* made = new TexturePool;
        // What it keeps dies with a released device.
        gpu::Device::onRelease([made] { made->releaseIdle(); });
        return made;
    }();
    return *pool;
}

} // namespace ravelmoss::image::detail
