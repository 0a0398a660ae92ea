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

// One plane halved on both axes by a six-tap filter, [-3 8 27 27 8 -3] / 64
// each way: bicubic's weights at a 2:1 reduction rounded to 64ths, its
// outermost pair (a seventieth each) left out. It shows what swscale's
// bicubic reduction shows (50 dB or better on real frames; at a hard edge a
// code or two apart) for half its processor time: a preview halving a 1080p
// clip for a 960-wide viewer pays it every frame. Edge rows and columns are
// repeated beyond the plane, as swscale's filters do. Vertical pass first,
// into a row of sums that the horizontal pass reads in even and odd halves,
// so that every loop reads consecutive samples and is vectorised.
template <class Code, class Sum>
__attribute__((target_clones("avx2", "default"), optimize("-ftree-vectorize", "-fvect-cost-model=dynamic")))
void halvePlane(const std::uint8_t* from, std::ptrdiff_t fromStride, int width, int height, std::uint8_t* to,
                std::ptrdiff_t toStride, int maxCode)
{
    const int halfWidth = width / 2, halfHeight = height / 2;
    constexpr int pad = 2;
    std::vector<Sum> sums(static_cast<std::size_t>(width));
    std::vector<Sum> even(static_cast<std::size_t>(halfWidth + 2 * pad)), odd(even.size());
    for (int y = 0; y < halfHeight; ++y) {
        const Code* r[6];
        for (int k = 0; k < 6; ++k)
            r[k] = reinterpret_cast<const Code*>(from + std::ptrdiff_t(std::clamp(2 * y - 2 + k, 0, height - 1)) * fromStride);
        const Code *r0 = r[0], *r1 = r[1], *r2 = r[2], *r3 = r[3], *r4 = r[4], *r5 = r[5];
        Sum* t = sums.data();
        for (int x = 0; x < width; ++x)
            t[x] = Sum(27 * (Sum(r2[x]) + Sum(r3[x])) + 8 * (Sum(r1[x]) + Sum(r4[x])) - 3 * (Sum(r0[x]) + Sum(r5[x])));
        Sum* e = even.data() + pad;
        Sum* o = odd.data() + pad;
        for (int x = 0; x < halfWidth; ++x) {
            e[x] = t[2 * x];
            o[x] = t[2 * x + 1];
        }
        for (int i = 1; i <= pad; ++i) {
            e[-i] = o[-i] = e[0];
            e[halfWidth - 1 + i] = o[halfWidth - 1 + i] = o[halfWidth - 1];
        }
        // Output x reads columns 2x - 2 … 2x + 3.
        Code* out = reinterpret_cast<Code*>(to + std::ptrdiff_t(y) * toStride);
        for (int x = 0; x < halfWidth; ++x) {
            int v = 27 * (int(e[x]) + int(o[x])) + 8 * (int(o[x - 1]) + int(e[x + 1])) - 3 * (int(e[x - 1]) + int(o[x + 1]));
            v = (v + 2048) >> 12;
            out[x] = Code(std::min(std::max(v, 0), maxCode));
        }
    }
}

// The picture halved on both axes, plane by plane, when it is planar and
// each plane is whole pixels of twice the halved one's size (a null buffer
// otherwise).
image::PixelBuffer halved(const image::PixelBuffer& picture)
{
    const PixelFormat f = picture.format();
    const bool eight = f == PixelFormat::yuv420p || f == PixelFormat::yuv422p || f == PixelFormat::yuv444p;
    const bool ten = f == PixelFormat::yuv420p10 || f == PixelFormat::yuv422p10 || f == PixelFormat::yuv444p10;
    if (!(eight || ten) || picture.width() % 2 != 0 || picture.height() % 2 != 0) return {};
    image::ColorTags tags = picture.tags();
    tags.matrix = image::color::effectiveMatrix(tags, picture.height());
    image::PixelBuffer out = image::PixelBuffer::allocate(picture.width() / 2, picture.height() / 2, f, tags);
    if (!out) return {};
    for (int p = 0; p < out.planeCount(); ++p)
        if (picture.planeWidth(p) != 2 * out.planeWidth(p) || picture.planeHeight(p) != 2 * out.planeHeight(p)) return {};
    for (int p = 0; p < out.planeCount(); ++p) {
        if (eight)
            halvePlane<std::uint8_t, std::int16_t>(picture.data(p), picture.stride(p), picture.planeWidth(p),
                                                   picture.planeHeight(p), out.data(p), out.stride(p), 255);
        else
            halvePlane<std::uint16_t, std::int32_t>(picture.data(p), picture.stride(p), picture.planeWidth(p),
                                                    picture.planeHeight(p), out.data(p), out.stride(p), 1023);
    }
    ++picturesReduced;
    return out;
}

// The preview's reduction: halved when the size is an exact half (1080p
// for a 960-wide viewer), swscale's bicubic filter for any other size or
// format. (A 2160p clip halved twice would come a code or two further from
// the export's picture at hard edges than bicubic's 4:1: left to swscale.)
image::PixelBuffer previewReduction(const image::PixelBuffer& picture, const ReductionFormats& formats, int width,
                                    int height)
{
    if (picture.width() == 2 * width && picture.height() == 2 * height)
        if (image::PixelBuffer half = halved(picture)) return half;
    return resampled(picture, formats, width, height, swsFlags(ReductionFilter::bicubic));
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
    image::PixelBuffer reduced = filter == ReductionFilter::bicubic
                                     ? previewReduction(picture, formats, width, height)
                                     : resampled(picture, formats, width, height, swsFlags(filter));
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
