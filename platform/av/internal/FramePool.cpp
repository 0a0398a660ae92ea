#include "platform/av/internal/FramePool.h"

#include "platform/foundation/MediaBudget.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <iterator>

namespace ravelmoss::av {
namespace {

// Planes start on this boundary, the widest any of FFmpeg's SIMD loads needs;
// FFmpeg's pool relies on av_malloc's alignment, which depends on the build.
constexpr std::size_t kAlignment = 64;
// Decoders read and write a little past a plane's end (FFmpeg's pool adds
// 16 bytes and its stride alignment); the rest lets the start move up to the
// boundary.
constexpr std::size_t kPadding = 16 + kAlignment + kAlignment;
// Sizes are rounded to whole pages so that near sizes share blocks.
constexpr std::size_t kGranule = 4096;

} // namespace

struct FramePool::Block {
    std::uint8_t* memory = nullptr;
    std::size_t size = 0;
    std::chrono::steady_clock::time_point returned; // while idle
    std::shared_ptr<FramePool> owner; // while handed out
    ~Block() { av_free(memory); }
};

std::shared_ptr<FramePool> FramePool::make(std::size_t idleLimit, std::chrono::milliseconds idleAge)
{
    return std::shared_ptr<FramePool>(new FramePool(idleLimit, idleAge));
}

const std::shared_ptr<FramePool>& FramePool::shared()
{
    static const std::shared_ptr<FramePool> pool = make(foundation::MediaBudget::shared().idleFramePoolBytes());
    return pool;
}

FramePool::FramePool(std::size_t idleLimit, std::chrono::milliseconds idleAge)
    : idleLimit_(idleLimit), idleAge_(idleAge)
{
}

void FramePool::takeStale(std::deque<std::unique_ptr<Block>>& freed)
{
    const auto before = std::chrono::steady_clock::now() - idleAge_;
    while (!idle_.empty() && idle_.front()->returned < before) {
        statistics_.idleBytes -= idle_.front()->size;
        freed.push_back(std::move(idle_.front()));
        idle_.pop_front();
    }
}

FramePool::~FramePool() = default;

void FramePool::attach(AVCodecContext* codec)
{
    codec->opaque = this;
    codec->get_buffer2 = &FramePool::getBuffer;
}

FramePool::Statistics FramePool::statistics() const
{
    std::lock_guard guard(lock_);
    return statistics_;
}

std::unique_ptr<FramePool::Block> FramePool::take(std::size_t bytes)
{
    const std::size_t size = (bytes + kGranule - 1) / kGranule * kGranule;
    std::unique_ptr<Block> block;
    std::deque<std::unique_ptr<Block>> freed; // freed outside the lock
    {
        std::lock_guard guard(lock_);
        takeStale(freed);
        // The most recently returned first: its memory is the likeliest still cached.
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            if ((*it)->size != size)
                continue;
            block = std::move(*it);
            idle_.erase(std::next(it).base());
            statistics_.idleBytes -= size;
            ++statistics_.reused;
            break;
        }
    }
    if (!block) {
        block = std::make_unique<Block>();
        block->memory = static_cast<std::uint8_t*>(av_malloc(size));
        if (!block->memory)
            return nullptr;
        block->size = size;
        std::lock_guard guard(lock_);
        ++statistics_.allocated;
    }
    block->owner = shared_from_this();
    image::PooledMemory::noteChange();
    std::lock_guard guard(lock_);
    statistics_.usedBytes += block->size;
    return block;
}

void FramePool::giveBack(std::unique_ptr<Block> block)
{
    image::PooledMemory::noteChange();
    std::deque<std::unique_ptr<Block>> freed; // freed outside the lock
    std::lock_guard guard(lock_);
    statistics_.usedBytes -= block->size;
    statistics_.idleBytes += block->size;
    block->returned = std::chrono::steady_clock::now();
    idle_.push_back(std::move(block));
    takeStale(freed);
    while (statistics_.idleBytes > idleLimit_ && !idle_.empty()) {
        statistics_.idleBytes -= idle_.front()->size;
        freed.push_back(std::move(idle_.front()));
        idle_.pop_front();
    }
}

void FramePool::releaseIdle()
{
    std::deque<std::unique_ptr<Block>> freed; // freed outside the lock
    std::lock_guard guard(lock_);
    freed.swap(idle_);
    statistics_.idleBytes = 0;
}

void FramePool::release(void* opaque, std::uint8_t*)
{
    std::unique_ptr<Block> block(static_cast<Block*>(opaque));
    // The block may hold the pool's last reference: it ends after giveBack
    // has returned, never inside it.
    std::shared_ptr<FramePool> pool = std::move(block->owner);
    pool->giveBack(std::move(block));
}

int FramePool::getBuffer(AVCodecContext* codec, AVFrame* frame, int flags)
{
    auto* pool = static_cast<FramePool*>(codec->opaque);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!pool || codec->codec_type != AVMEDIA_TYPE_VIDEO || !(codec->codec->capabilities & AV_CODEC_CAP_DR1)
        || codec->hw_frames_ctx || !desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return avcodec_default_get_buffer2(codec, frame, flags);

    // The layout FFmpeg's own pool gives: dimensions padded as the codec
    // needs, and one width for every plane that makes each line size a
    // multiple of its alignment (aligning planes one by one would break the
    // ratios between them that some decoders assume).
    int width = frame->width, height = frame->height;
    int lineAlign[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(codec, &width, &height, lineAlign);
    int lineSizes[4] = {};
    for (;;) {
        if (av_image_fill_linesizes(lineSizes, AVPixelFormat(frame->format), width) < 0)
            return avcodec_default_get_buffer2(codec, frame, flags);
        bool unaligned = false;
        for (int i = 0; i < 4; ++i)
            unaligned |= lineAlign[i] > 0 && lineSizes[i] % lineAlign[i] != 0;
        if (!unaligned)
            break;
        width += width & ~(width - 1); // the next power of two that divides it
    }
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i)
        strides[i] = lineSizes[i];
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, AVPixelFormat(frame->format), height, strides) < 0)
        return avcodec_default_get_buffer2(codec, frame, flags);

    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
        frame->buf[i] = nullptr;
    }
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
        std::unique_ptr<Block> block = pool->take(sizes[i] + kPadding);
        if (!block)
            break;
        std::uint8_t* memory = block->memory;
        const std::size_t size = block->size;
        Block* handed = block.release();
        frame->buf[i] = av_buffer_create(memory, size, &FramePool::release, handed, 0);
        if (!frame->buf[i]) {
            release(handed, memory);
            break;
        }
        const auto address = reinterpret_cast<std::uintptr_t>(memory);
        frame->data[i] = memory + ((kAlignment - address % kAlignment) % kAlignment);
        frame->linesize[i] = lineSizes[i];
    }
    const bool complete = [&] {
        for (int i = 0; i < 4 && sizes[i] > 0; ++i)
            if (!frame->buf[i])
                return false;
        return true;
    }();
    if (!complete) {
        for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
            av_buffer_unref(&frame->buf[i]);
            frame->data[i] = nullptr;
            frame->linesize[i] = 0;
        }
        return AVERROR(ENOMEM);
    }
    frame->extended_data = frame->data;
    return 0;
}

} // namespace ravelmoss::av
