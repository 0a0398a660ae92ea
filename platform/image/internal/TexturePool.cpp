#include "platform/image/internal/TexturePool.h"

#include <iterator>
#include <vector>

namespace ravelmoss::image::detail {

std::shared_ptr<gpu::Texture> TexturePool::take(int w, int h, gpu::TextureFormat format)
{
    return takeExact((w + 63) / 64 * 64, (h + 63) / 64 * 64, format);
}

std::shared_ptr<gpu::Texture> TexturePool::takeExact(int bw, int bh, gpu::TextureFormat format)
{
    {
        std::lock_guard lock(mutex_);
        for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
            const gpu::Texture& kept = **it;
            if (kept.width() != bw || kept.height() != bh || kept.format() != format)
                continue;
            auto t = std::move(*it);
            free_.erase(std::next(it).base());
            kept_ -= t->byteSize();
            return t;
        }
    }
    return gpu::Texture::make(bw, bh, format);
}

void TexturePool::give(std::shared_ptr<gpu::Texture> t)
{
    if (!t) return;
    std::vector<std::shared_ptr<gpu::Texture>> released; // released outside the lock
    std::lock_guard lock(mutex_);
    if (t->byteSize() > budget_) return; // released outside the lock, as t goes
    kept_ += t->byteSize();
    free_.push_back(std::move(t));
    while (kept_ > budget_) {
        kept_ -= free_.front()->byteSize();
        released.push_back(std::move(free_.front()));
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
    std::deque<std::shared_ptr<gpu::Texture>> idle;
    {
        std::lock_guard lock(mutex_);
        idle.swap(free_);
        kept_ = 0;
    }
}

TexturePool& TexturePool::shared()
{
    static TexturePool* pool = new TexturePool;
    return *pool;
}

} // namespace ravelmoss::image::detail
