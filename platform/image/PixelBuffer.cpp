#include "platform/image/PixelBuffer.h"
#include "platform/image/PooledMemory.h"
#include "platform/image/internal/IdlePools.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include <sys/mman.h>

namespace ravelmoss::image {

bool isYCbCr(PixelFormat f)
{
    switch (f) {
    case PixelFormat::yuv420p: case PixelFormat::yuv422p: case PixelFormat::yuv444p:
    case PixelFormat::yuv420p10: case PixelFormat::yuv422p10: case PixelFormat::yuv444p10:
    case PixelFormat::nv12: case PixelFormat::p010:
        return true;
    default:
        return false;
    }
}

int planeCount(PixelFormat f)
{
    switch (f) {
    case PixelFormat::nv12: case PixelFormat::p010: return 2;
    case PixelFormat::yuv420p: case PixelFormat::yuv422p: case PixelFormat::yuv444p:
    case PixelFormat::yuv420p10: case PixelFormat::yuv422p10: case PixelFormat::yuv444p10: return 3;
    default: return 1;
    }
}

int bitDepth(PixelFormat f)
{
    switch (f) {
    case PixelFormat::yuv420p10: case PixelFormat::yuv422p10: case PixelFormat::yuv444p10: case PixelFormat::p010:
        return 10;
    case PixelFormat::rgbaHalf: return 16;
    case PixelFormat::rgbaFloat: case PixelFormat::rFloat: return 32;
    default: return 8;
    }
}

namespace {

// Chroma subsampling shifts (x, y) of the format's second and third planes.
std::pair<int, int> chromaShift(PixelFormat f)
{
    switch (f) {
    case PixelFormat::yuv420p: case PixelFormat::yuv420p10: case PixelFormat::nv12: case PixelFormat::p010: return {1, 1};
    case PixelFormat::yuv422p: case PixelFormat::yuv422p10: return {1, 0};
    default: return {0, 0};
    }
}

int sampleBytes(PixelFormat f, int plane)
{
    switch (f) {
    case PixelFormat::bgra8: case PixelFormat::rgba8: return 4;
    case PixelFormat::rgbaHalf: return 8;
    case PixelFormat::rgbaFloat: return 16;
    case PixelFormat::grey8: return 1;
    case PixelFormat::rFloat: return 4;
    case PixelFormat::yuv420p: case PixelFormat::yuv422p: case PixelFormat::yuv444p: return 1;
    case PixelFormat::yuv420p10: case PixelFormat::yuv422p10: case PixelFormat::yuv444p10: return 2;
    case PixelFormat::nv12: return plane == 0 ? 1 : 2;
    case PixelFormat::p010: return plane == 0 ? 2 : 4;
    }
    return 4;
}

// Freed blocks kept for reuse, by size, up to a byte budget: a player and an
// exporter allocate the same few frame sizes over and over. Beyond the budget
// the longest idle go, so the pool follows the sizes in use now rather than
// keeping those of the largest pictures it ever saw.
class Pool {
public:
    static Pool& shared()
    {
        static Pool* pool = new Pool; // outlives every static that may free into it
        return *pool;
    }

    std::shared_ptr<std::uint8_t> take(std::size_t bytes)
    {
        std::uint8_t* block = nullptr;
        std::vector<std::uint8_t*> stale; // freed outside the lock
        {
            std::lock_guard lock(mutex_);
            takeStale(stale);
            // The most recently returned first: its memory is the likeliest still cached.
            for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
                if (it->bytes != bytes)
                    continue;
                block = it->block;
                free_.erase(std::next(it).base());
                kept_ -= bytes;
                break;
            }
        }
        for (std::uint8_t* p : stale)
            std::free(p);
        if (!block) block = static_cast<std::uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
        if (!block) return nullptr;
        PooledMemory::noteChange();
        return std::shared_ptr<std::uint8_t>(block, [this, bytes](std::uint8_t* p) { give(p, bytes); });
    }

    std::size_t idleBytes()
    {
        std::lock_guard lock(mutex_);
        return kept_;
    }

    // Frees every kept block; blocks in use come back as before.
    void releaseIdle()
    {
        std::deque<Idle> idle;
        {
            std::lock_guard lock(mutex_);
            idle.swap(free_);
            kept_ = 0;
        }
        for (const Idle& kept : idle)
            std::free(kept.block);
    }

private:
    struct Idle {
        std::uint8_t* block;
        std::size_t bytes;
        std::chrono::steady_clock::time_point returned;
    };

    // Blocks idle longer than PooledMemory::idleAge go too: a size that
    // nobody asked for again by then (an export's passed clip, a still's
    // reduction) is held for nothing until the budget pushes it out. Under
    // the lock.
    void takeStale(std::vector<std::uint8_t*>& freed)
    {
        const auto before = std::chrono::steady_clock::now() - PooledMemory::idleAge;
        while (!free_.empty() && free_.front().returned < before) {
            kept_ -= free_.front().bytes;
            freed.push_back(free_.front().block);
            free_.pop_front();
        }
    }

    void give(std::uint8_t* block, std::size_t bytes)
    {
        PooledMemory::noteChange();
        std::vector<std::uint8_t*> freed; // freed outside the lock
        {
            std::lock_guard lock(mutex_);
            if (bytes > budget_) {
                freed.push_back(block);
            } else {
                free_.push_back({block, bytes, std::chrono::steady_clock::now()});
                kept_ += bytes;
                takeStale(freed);
                while (kept_ > budget_) {
                    kept_ -= free_.front().bytes;
                    freed.push_back(free_.front().block);
                    free_.pop_front();
                }
            }
        }
        for (std::uint8_t* p : freed)
            std::free(p);
    }

    std::mutex mutex_;
    std::deque<Idle> free_; // oldest returned first
    std::size_t kept_ = 0;
    const std::size_t budget_ = std::size_t(128) << 20;
};

constexpr int maxDimension = 16384;

} // namespace

namespace detail {
std::size_t idlePixelBufferBytes() { return Pool::shared().idleBytes(); }
void releaseIdlePixelBuffers() { Pool::shared().releaseIdle(); }
} // namespace detail

int PixelBuffer::planeWidth(int plane) const
{
    if (plane == 0) return width_;
    return (width_ + (1 << chromaShift(format_).first) - 1) >> chromaShift(format_).first;
}

int PixelBuffer::planeHeight(int plane) const
{
    if (plane == 0) return height_;
    return (height_ + (1 << chromaShift(format_).second) - 1) >> chromaShift(format_).second;
}

int PixelBuffer::bytesPerSample(int plane) const { return sampleBytes(format_, plane); }

namespace {

// A buffer laid out as PixelBuffer::allocate lays it out, its memory from
// `take(bytes)`.
template <typename Take>
PixelBuffer laidOut(int width, int height, PixelFormat format, ColorTags tags, Take take,
                    std::array<Plane, 3>& planes, std::shared_ptr<std::uint8_t>& block)
{
    std::array<std::size_t, 3> offsets{};
    std::size_t total = 0;
    for (int p = 0; p < image::planeCount(format); ++p) {
        const int planeWidth = p == 0 ? width : (width + (1 << chromaShift(format).first) - 1) >> chromaShift(format).first;
        const int planeHeight = p == 0 ? height : (height + (1 << chromaShift(format).second) - 1) >> chromaShift(format).second;
        std::size_t stride = (std::size_t(planeWidth) * std::size_t(sampleBytes(format, p)) + 63) / 64 * 64;
        planes[std::size_t(p)].stride = std::ptrdiff_t(stride);
        offsets[std::size_t(p)] = total;
        total += stride * std::size_t(planeHeight);
    }
    block = take(total);
    if (!block) return {};
    for (int p = 0; p < image::planeCount(format); ++p) planes[std::size_t(p)].data = block.get() + offsets[std::size_t(p)];
    return PixelBuffer::wrap(width, height, format, planes, block, tags);
}

} // namespace

PixelBuffer PixelBuffer::allocate(int width, int height, PixelFormat format, ColorTags tags)
{
    if (width < 1 || height < 1 || width > maxDimension || height > maxDimension) return {};
    std::array<Plane, 3> planes{};
    std::shared_ptr<std::uint8_t> block;
    return laidOut(width, height, format, tags, [](std::size_t bytes) { return Pool::shared().take(bytes); }, planes,
                   block);
}

PixelBuffer PixelBuffer::allocateLarge(int width, int height, PixelFormat format, ColorTags tags)
{
    if (width < 1 || height < 1 || width > maxDimension || height > maxDimension) return {};
    std::array<Plane, 3> planes{};
    std::shared_ptr<std::uint8_t> block;
    return laidOut(width, height, format, tags, [](std::size_t bytes) -> std::shared_ptr<std::uint8_t> {
        constexpr std::size_t largePage = std::size_t(2) << 20;
        void* memory = std::aligned_alloc(largePage, (bytes + largePage - 1) / largePage * largePage);
        if (!memory) return nullptr;
        // Only whole large pages: the tail keeps small ones, so that nothing
        // is held beyond the picture.
        if (const std::size_t whole = bytes / largePage * largePage; whole > 0)
            (void)madvise(memory, whole, MADV_HUGEPAGE);
        return std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t*>(memory), [](std::uint8_t* p) { std::free(p); });
    }, planes, block);
}

PixelBuffer PixelBuffer::wrap(int width, int height, PixelFormat format, const std::array<Plane, 3>& planes,
                              std::shared_ptr<const void> owner, ColorTags tags)
{
    if (width < 1 || height < 1 || width > maxDimension || height > maxDimension) return {};
    for (int p = 0; p < image::planeCount(format); ++p)
        if (!planes[std::size_t(p)].data || planes[std::size_t(p)].stride == 0) return {};
    PixelBuffer b;
    b.width_ = width;
    b.height_ = height;
    b.format_ = format;
    b.tags_ = tags;
    b.planes_ = planes;
    b.owner_ = std::move(owner);
    return b;
}

} // namespace ravelmoss::image
