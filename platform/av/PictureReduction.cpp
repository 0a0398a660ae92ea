#include "platform/av/PictureReduction.h"

#include "platform/image/ColorSpace.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace ravelmoss::av {

namespace {

using image::PixelFormat;

struct ReductionFormats {
    AVPixelFormat source = AV_PIX_FMT_NONE;
    AVPixelFormat reduced = AV_PIX_FMT_NONE;
    PixelFormat output = PixelFormat::yuv420p;
};

ReductionFormats reductionFormats(PixelFormat f)
{
    switch (f) {
    case PixelFormat::yuv420p: return {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, f};
    case PixelFormat::yuv422p: return {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P, f};
    case PixelFormat::yuv444p: return {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P, f};
    case PixelFormat::yuv420p10: return {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE, f};
    case PixelFormat::yuv422p10: return {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE, f};
    case PixelFormat::yuv444p10: return {AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P10LE, f};
    case PixelFormat::nv12: return {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, PixelFormat::yuv420p};
    case PixelFormat::p010: return {AV_PIX_FMT_P010LE, AV_PIX_FMT_YUV420P10LE, PixelFormat::yuv420p10};
    case PixelFormat::bgra8: case PixelFormat::rgba8: case PixelFormat::grey8: case PixelFormat::rFloat:
    case PixelFormat::rgbaHalf: case PixelFormat::rgbaFloat:
        break;
    }
    return {};
}

std::atomic<std::uint64_t> picturesReduced{0};
std::atomic<std::uint64_t> scalersMade{0};

int swsFlags(ReductionFilter filter)
{
    switch (filter) {
    case ReductionFilter::lanczos: return SWS_LANCZOS | SWS_ACCURATE_RND;
    // (exact rounding would only move codes by one, for a fifth more time)
    case ReductionFilter::bicubic: return SWS_BICUBIC;
    }
    return SWS_LANCZOS | SWS_ACCURATE_RND;
}

// A thread's scalers, the most recently used first. Setting one up costs as
// much as a reduction (its filters are worked out for the two sizes), and
// one frame can ask for several: clips of different sizes joined, a clip
// under an overlay of another, a stretch beside a reduction. Each is kept
// while it is among the last few used.
class Scalers {
public:
    ~Scalers()
    {
        for (Entry& e : entries_) sws_freeContext(e.context);
    }

    SwsContext* get(const std::array<int, 7>& key)
    {
        const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
        if (found != entries_.end()) {
            std::rotate(entries_.begin(), found, found + 1);
            return entries_.front().context;
        }
        SwsContext* made = sws_getContext(key[0], key[1], AVPixelFormat(key[2]), key[3], key[4], AVPixelFormat(key[5]),
                                          key[6], nullptr, nullptr, nullptr);
        if (!made) return nullptr;
        ++scalersMade;
        if (entries_.size() == kKept) {
            sws_freeContext(entries_.back().context);
            entries_.pop_back();
        }
        entries_.insert(entries_.begin(), Entry{key, made});
        return made;
    }

private:
    static constexpr std::size_t kKept = 4;
    struct Entry {
        std::array<int, 7> key;
        SwsContext* context;
    };
    std::vector<Entry> entries_;
};

// The picture resampled with this thread's scaler for the sizes, in `formats`.
image::PixelBuffer resampled(const image::PixelBuffer& picture, const ReductionFormats& formats, int width, int height,
                             int flags)
{
    thread_local Scalers scalers;
    // The codes are filtered as they are: no range or matrix conversion, so
    // the scaler's colour details stay at their defaults.
    SwsContext* scaler = scalers.get(
        {picture.width(), picture.height(), int(formats.source), width, height, int(formats.reduced), flags});
    if (!scaler)
        return {};
    // The codes keep their meaning. An untagged picture's matrix goes by its
    // height, so the one its own height implies is written down: a 1080-row
    // picture reduced to 540 rows is still BT.709, not BT.601.
    image::ColorTags tags = picture.tags();
    tags.matrix = image::color::effectiveMatrix(tags, picture.height());
    image::PixelBuffer out = image::PixelBuffer::allocate(width, height, formats.output, tags);
    if (!out)
        return {};
    std::array<const std::uint8_t*, 4> in{};
    std::array<int, 4> inStrides{};
    for (int p = 0; p < picture.planeCount() && p < 4; ++p) {
        in[std::size_t(p)] = picture.data(p);
        inStrides[std::size_t(p)] = int(picture.stride(p));
    }
    std::array<std::uint8_t*, 4> to{};
    std::array<int, 4> toStrides{};
    for (int p = 0; p < out.planeCount() && p < 4; ++p) {
        to[std::size_t(p)] = out.data(p);
        toStrides[std::size_t(p)] = int(out.stride(p));
    }
    if (sws_scale(scaler, in.data(), inStrides.data(), 0, picture.height(), to.data(), toStrides.data()) != height)
        return {};
    ++picturesReduced;
    return out;
}

thread_local ReductionScope::Kept* openScope = nullptr;

} // namespace

struct ReductionScope::Kept {
    struct Entry {
        // Held, so that no other picture can come to lie where it did while
        // the scope is open.
        image::PixelBuffer source;
        int width, height;
        ReductionFilter filter;
        image::PixelBuffer reduced;
    };
    std::vector<Entry> entries;

    const Entry* find(const image::PixelBuffer& picture, int width, int height, ReductionFilter filter) const
    {
        for (const Entry& e : entries)
            if (e.source.data(0) == picture.data(0) && e.source.format() == picture.format() &&
                e.source.width() == picture.width() && e.source.height() == picture.height() &&
                e.source.stride(0) == picture.stride(0) && e.width == width && e.height == height && e.filter == filter)
                return &e;
        return nullptr;
    }
};

ReductionScope::ReductionScope() : kept_(std::make_unique<Kept>()), previous_(openScope) { openScope = kept_.get(); }

ReductionScope::~ReductionScope() { openScope = previous_; }

ReductionCounts reductionCounts() { return {picturesReduced.load(), scalersMade.load()}; }

bool reducesOnCPU(PixelFormat format) { return reductionFormats(format).source != AV_PIX_FMT_NONE; }

image::PixelBuffer reducedPicture(const image::PixelBuffer& picture, int width, int height, ReductionFilter filter)
{
    const ReductionFormats formats = reductionFormats(picture.format());
    if (!picture || formats.source == AV_PIX_FMT_NONE || width < 1 || height < 1 || width > picture.width() ||
        height > picture.height() || (width == picture.width() && height == picture.height()))
        return {};
    ReductionScope::Kept* kept = openScope;
    if (kept)
        if (const auto* found = kept->find(picture, width, height, filter)) return found->reduced;
    image::PixelBuffer reduced = resampled(picture, formats, width, height, swsFlags(filter));
    if (kept && reduced) kept->entries.push_back({picture, width, height, filter, reduced});
    return reduced;
}

image::PixelBuffer stretchedPicture(const image::PixelBuffer& picture, int width, int height)
{
    ReductionFormats formats = reductionFormats(picture.format());
    if (picture.format() == PixelFormat::grey8)
        formats = {AV_PIX_FMT_GRAY8, AV_PIX_FMT_GRAY8, PixelFormat::grey8};
    if (!picture || formats.source == AV_PIX_FMT_NONE || width < 1 || height < 1)
        return {};
    return resampled(picture, formats, width, height, swsFlags(ReductionFilter::lanczos));
}

} // namespace ravelmoss::av
