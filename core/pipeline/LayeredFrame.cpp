#include "core/pipeline/LayeredFrame.h"

#include "core/pipeline/BloomRows.h"
#include "core/pipeline/EffectLayerStep.h"
#include "core/pipeline/FrameRenderer.h"
#include "core/pipeline/PreviewSize.h"
#include "platform/foundation/RowBands.h"
#include "core/pipeline/internal/CanvasSource.h"
#include "platform/image/EightCodes.h"
#include "core/pipeline/internal/JoinSamples.h"
#include "core/pipeline/internal/JoinedRows.h"
#include "core/render/LookRadius.h"
#include "core/render/SharedImageContext.h"
#include "core/model/TitleAppearance.h"
#include "core/titles/TextRenderer.h"
#include "core/titles/TitleSprites.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define RAVELMOSS_LAYERED_FRAME_AVX2 1
#endif

namespace ravelmoss::LayeredFrame {

namespace {

using image::Image;
using image::PixelBuffer;
using image::PixelFormat;
using JoinSamples::code;
using JoinSamples::Coding;
using JoinSamples::Planes;
using image::EightCodes::processorHasVectors;

// A piece's drawing on the GPU, waited for by whichever frame needs it
// first: a still title's is shared by the frames that show it alike.
class Drawing {
public:
    explicit Drawing(image::PendingRender pending) : pending_(std::move(pending)) {}

    // The piece's pixels, or null when they could not be drawn.
    PixelBuffer pixels()
    {
        const std::lock_guard lock(mutex_);
        if (!waited_) {
            waited_ = true;
            auto done = pending_.wait();
            if (done.ok()) pixels_ = std::move(done.value());
        }
        return pixels_;
    }
    bool failed()
    {
        const std::lock_guard lock(mutex_);
        return waited_ && !pixels_;
    }

private:
    std::mutex mutex_;
    image::PendingRender pending_;
    bool waited_ = false;
    PixelBuffer pixels_;
};

// A title or an overlay drawn alone over the whole pixels it touches:
// linear light, premultiplied, its row 0 the output's row y0.
struct Piece {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    PixelBuffer pixels;
    std::shared_ptr<Drawing> drawing;

    const float* row(int y) const { return reinterpret_cast<const float*>(pixels.row(0, y - y0)); }
};

// Starts drawing a layer's picture over the part of the canvas it covers;
// false when it can't be drawn (the frame then takes the drawn path), true
// with no piece when it covers nothing.
bool startPiece(const Image& picture, int width, int height, std::vector<Piece>& pieces)
{
    const Rect canvas{0, 0, double(width), double(height)};
    const image::Extent e = picture.extent().intersection(image::Extent(canvas));
    if (e.isEmpty()) return true;
    const Rect r = e.rect().intersection(canvas).integral().intersection(canvas);
    if (r.isEmpty()) return true;
    Piece p;
    p.x0 = int(r.minX());
    p.x1 = int(r.maxX());
    // Image space counts up from the bottom; output rows down from the top.
    p.y0 = height - int(r.maxY());
    p.y1 = height - int(r.minY());
    PixelBuffer buffer = PixelBuffer::allocate(p.x1 - p.x0, p.y1 - p.y0, PixelFormat::rgbaFloat);
    if (!buffer) return false;
    auto started = sharedImageContext().start(picture, r, std::move(buffer), image::OutputColorSpace::extendedLinearSRGB);
    if (!started.ok()) return false;
    p.drawing = std::make_shared<Drawing>(std::move(started.value()));
    pieces.push_back(std::move(p));
    return true;
}

// Lays the pieces over pixels [x0, x1) of output row y (linear premultiplied RGBA).
void layOver(const std::vector<Piece>& pieces, int y, int x0, int x1, float* rgba)
{
    for (const Piece& p : pieces) {
        if (y < p.y0 || y >= p.y1) continue;
        const int a = std::max(x0, p.x0), b = std::min(x1, p.x1);
        if (a >= b) continue;
        const float* src = p.row(y) + 4 * (a - p.x0);
        float* dst = rgba + 4 * a;
        for (int x = a; x < b; ++x, src += 4, dst += 4) {
            const float under = 1 - src[3];
            for (int c = 0; c < 4; ++c) dst[c] = src[c] + under * dst[c];
        }
    }
}

// The pieces of titles without effects lately drawn, by all that decides
// their pixels: the title, its appearance at the frame (where it lies, how
// large, turned, how far it shows) and the canvas's size. A title standing
// still over many frames is drawn once.
class StillTitles {
public:
    // The kept piece (none when the title covers nothing), if there is one.
    std::optional<std::optional<Piece>> find(const TextOverlay& title, const TitleAppearance& appearance, int width,
                                             int height)
    {
        const std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->width != width || it->height != height || !(it->appearance == appearance) || !(it->title == title))
                continue;
            // (a piece that could not be drawn is drawn again)
            if (it->piece && it->piece->drawing->failed()) {
                bytes_ -= it->bytes;
                kept_.erase(it);
                return std::nullopt;
            }
            return it->piece;
        }
        return std::nullopt;
    }

    void keep(const TextOverlay& title, const TitleAppearance& appearance, int width, int height,
              std::optional<Piece> piece)
    {
        const std::lock_guard lock(mutex_);
        // A few, each a title's bounds in floats: the titles of the frames
        // being made, the latest state of each. Together they hold at most
        // one frame of floats, however large the titles: a full-frame card
        // is kept alone, and nothing larger than the frame is kept.
        const std::size_t bytes =
            piece ? std::size_t(piece->x1 - piece->x0) * std::size_t(piece->y1 - piece->y0) * 4 * sizeof(float) : 0;
        const std::size_t limit = std::size_t(width) * std::size_t(height) * 4 * sizeof(float);
        if (bytes > limit) return;
        while (!kept_.empty() && (kept_.size() >= 4 || bytes_ + bytes > limit)) {
            bytes_ -= kept_.front().bytes;
            kept_.pop_front();
        }
        kept_.push_back({title, appearance, width, height, std::move(piece), bytes});
        bytes_ += bytes;
    }

    void forget()
    {
        const std::lock_guard lock(mutex_);
        kept_.clear();
        bytes_ = 0;
    }

    std::size_t bytes()
    {
        const std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    struct Kept {
        TextOverlay title;
        TitleAppearance appearance;
        int width = 0, height = 0;
        std::optional<Piece> piece;
        std::size_t bytes = 0;
    };
    std::mutex mutex_;
    std::deque<Kept> kept_;
    std::size_t bytes_ = 0;
};

StillTitles& stillTitles()
{
    static StillTitles titles;
    return titles;
}

// Starts drawing a title's piece, or takes the one kept for it when it has
// no effects (its picture then depends on its appearance alone); false when
// it can't be drawn.
bool startTitle(const TextOverlay& title, std::int64_t frame, std::int64_t frameRate, int width, int height,
                std::vector<Piece>& pieces)
{
    const bool still = !title.effects || title.effects->empty();
    TitleAppearance appearance;
    if (still) {
        appearance = title.appearance(frame);
        if (auto kept = stillTitles().find(title, appearance, width, height)) {
            if (*kept) pieces.push_back(**kept);
            return true;
        }
    }
    const std::size_t before = pieces.size();
    const std::optional<Image> picture = TextRenderer::renderOverlay(title, frame, frameRate, width, height);
    if (picture && !startPiece(*picture, width, height, pieces)) return false;
    if (still)
        stillTitles().keep(title, appearance, width, height,
                           pieces.size() > before ? std::optional<Piece>(pieces.back()) : std::nullopt);
    return true;
}

// A bloom effect layer: its glow's blur and strength, how far it shows.
struct Bloom {
    double sigma = 0, intensity = 0, alpha = 1;
};

// What a frame is made of: the picture beneath (the clip as stored, or two
// clips joined), the pieces below the bloom, the bloom's glow of what they
// make, the pieces above it.
struct Layers {
    PixelBuffer stored;
    // The clip (its frame null under a join), or the picture's size.
    Planes clip;
    std::shared_ptr<const JoinedRows::Join> join;
    std::vector<Piece> below, above;
    std::optional<Bloom> bloom;
    std::shared_ptr<const BloomRows::Glow> glow;
};

#if RAVELMOSS_LAYERED_FRAME_AVX2

#define RAVELMOSS_LAYERED_AVX2 __attribute__((target("avx2,fma")))

using image::EightCodes::eightCodes;
using image::EightCodes::fourCodes;
using JoinSamples::readCurve;
using JoinSamples::storeChromaCodes;
using JoinSamples::storeLumaCodes;

// Pixels [x0, …) of row y decoded eight at a time (x0 even), as far as
// whole groups of eight before x1 go; returns where it stopped.
RAVELMOSS_LAYERED_AVX2 int vectorDecode(const Planes& clip, const Coding& k, int y, int x0, int x1, float* rgba)
{
    const std::uint8_t* luma = clip.frame->row(0, y);
    const __m256 yScale = _mm256_set1_ps(1.0f / 219), yOffset = _mm256_set1_ps(-16.0f / 219);
    const __m128 cScale = _mm_set1_ps(1.0f / 224), cOffset = _mm_set1_ps(-128.0f / 224);
    // Block i serves pixels 2i and 2i + 1.
    const __m256i spread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256 one = _mm256_set1_ps(1);
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        __m128 cb, cr;
        if (clip.interleaved) {
            const __m256 pairs = _mm256_permutevar8x32_ps(eightCodes(clip.frame->row(1, y / 2) + x),
                                                          _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
            cb = _mm256_castps256_ps128(pairs);
            cr = _mm256_extractf128_ps(pairs, 1);
        } else {
            cb = fourCodes(clip.frame->row(1, y / 2) + x / 2);
            cr = fourCodes(clip.frame->row(2, y / 2) + x / 2);
        }
        cb = _mm_fmadd_ps(cb, cScale, cOffset);
        cr = _mm_fmadd_ps(cr, cScale, cOffset);
        const __m256 yy = _mm256_fmadd_ps(eightCodes(luma + x), yScale, yOffset);
        __m256 v[3];
        for (std::size_t c = 0; c < 3; ++c) {
            const __m128 four = _mm_fmadd_ps(_mm_set1_ps(k.toRgb[3 * c + 2]), cr, _mm_mul_ps(_mm_set1_ps(k.toRgb[3 * c + 1]), cb));
            v[c] = readCurve(k.toLight, _mm256_add_ps(yy, _mm256_permutevar8x32_ps(_mm256_castps128_ps256(four), spread)));
        }
        // R, G, B, A of eight pixels to eight RGBA pixels.
        const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
        const __m256 t2 = _mm256_unpacklo_ps(v[2], one), t3 = _mm256_unpackhi_ps(v[2], one);
        const __m256 p0 = _mm256_shuffle_ps(t0, t2, 0x44), p1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const __m256 p2 = _mm256_shuffle_ps(t1, t3, 0x44), p3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        float* o = rgba + 4 * x;
        _mm256_storeu_ps(o, _mm256_permute2f128_ps(p0, p1, 0x20));
        _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(p2, p3, 0x20));
        _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(p0, p1, 0x31));
        _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(p2, p3, 0x31));
    }
    return x;
}

// Eight RGBA pixels at p as their R, G and B.
RAVELMOSS_LAYERED_AVX2 inline void channels(const float* p, __m256 (&v)[3])
{
    const __m256 q0 = _mm256_loadu_ps(p), q1 = _mm256_loadu_ps(p + 8), q2 = _mm256_loadu_ps(p + 16),
                 q3 = _mm256_loadu_ps(p + 24);
    const __m256 p0 = _mm256_permute2f128_ps(q0, q2, 0x20), p1 = _mm256_permute2f128_ps(q0, q2, 0x31);
    const __m256 p2 = _mm256_permute2f128_ps(q1, q3, 0x20), p3 = _mm256_permute2f128_ps(q1, q3, 0x31);
    const __m256 t0 = _mm256_unpacklo_ps(p0, p1), t1 = _mm256_unpackhi_ps(p0, p1);
    const __m256 t2 = _mm256_unpacklo_ps(p2, p3), t3 = _mm256_unpackhi_ps(p2, p3);
    v[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    v[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    v[2] = _mm256_shuffle_ps(t1, t3, 0x44);
}

// encodePair's pixels eight at a time from x0 (even), as far as whole
// groups of eight before x1 go; returns where it stopped.
RAVELMOSS_LAYERED_AVX2 int vectorEncode(const Coding& k, const float* const (&rgba)[2], int x0, int x1,
                                        const PixelBuffer& out, int pair)
{
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        __m256 sum[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (int r = 0; r < 2; ++r) {
            __m256 e[3];
            channels(rgba[r] + 4 * x, e);
            for (std::size_t c = 0; c < 3; ++c) {
                e[c] = readCurve(k.toSignal, e[c]);
                sum[c] = _mm256_add_ps(sum[c], e[c]);
            }
            storeLumaCodes(k, e, out.row(0, 2 * pair + r) + x);
        }
        storeChromaCodes(k, sum, out.row(1, pair) + x / 2, out.row(2, pair) + x / 2);
    }
    return x;
}

#endif

// Pixels [x0, x1) of the clip's row y as linear light, opaque (x0 even).
void decodeRow(const Planes& clip, const Coding& k, int y, int x0, int x1, float* rgba, bool vectors)
{
#if RAVELMOSS_LAYERED_FRAME_AVX2
    if (vectors) x0 = vectorDecode(clip, k, y, x0, x1, rgba);
#else
    (void)vectors;
#endif
    const std::uint8_t* luma = clip.frame->row(0, y);
    for (int x = x0; x < x1; x += 2) {
        const float cb = float(clip.cb(x / 2, y / 2) - 128) * (1.0f / 224),
                    cr = float(clip.cr(x / 2, y / 2) - 128) * (1.0f / 224);
        float d[3];
        for (std::size_t c = 0; c < 3; ++c) d[c] = k.toRgb[3 * c + 1] * cb + k.toRgb[3 * c + 2] * cr;
        for (int i = x; i < std::min(x + 2, x1); ++i) {
            const float yy = float(luma[i] - 16) * (1.0f / 219);
            float* p = rgba + 4 * i;
            for (std::size_t c = 0; c < 3; ++c) p[c] = k.toLight(yy + d[c]);
            p[3] = 1;
        }
    }
}

// Pixels [x0, x1) of row y of the picture beneath the layers as linear
// light, opaque (x0 even).
void beneath(const Layers& layers, const Coding& k, int y, int x0, int x1, float* rgba, bool vectors)
{
    if (layers.join)
        JoinedRows::light(*layers.join, y, x0, x1, rgba);
    else
        decodeRow(layers.clip, k, y, x0, x1, rgba, vectors);
}

// The bloom's glow screened over the whole output row y, faded in or out
// over the picture beneath as far as the layer shows (`under` holds a row).
void glowOver(const Layers& layers, int y, float* rgba, std::vector<float>& under)
{
    const int w = layers.clip.width;
    const Bloom& bloom = *layers.bloom;
    if (bloom.alpha < 1) std::memcpy(under.data(), rgba, sizeof(float) * std::size_t(4 * w));
    BloomRows::screen(*layers.glow, y, rgba, w, bloom.intensity);
    if (bloom.alpha < 1) {
        const float a = float(bloom.alpha);
        for (std::size_t i = 0; i < std::size_t(4 * w); ++i) rgba[i] = under[i] + a * (rgba[i] - under[i]);
    }
}

// Pixels [x0, x1) of the row pair `pair` (linear light, x0 and x1 even)
// coded as the output is: each pixel's luma, each block's chroma from the
// mean of its four pixels' coded channels.
void encodePair(const Coding& k, const float* const (&rgba)[2], int x0, int x1, const PixelBuffer& out, int pair,
                bool vectors)
{
#if RAVELMOSS_LAYERED_FRAME_AVX2
    if (vectors) x0 = vectorEncode(k, rgba, x0, x1, out, pair);
#else
    (void)vectors;
#endif
    for (int x = x0; x < x1; x += 2) {
        std::array<float, 3> mean{};
        for (int r = 0; r < 2; ++r)
            for (int i = x; i < x + 2; ++i) {
                const float* p = rgba[r] + 4 * i;
                const std::array<float, 3> e = k.encoded({p[0], p[1], p[2]});
                out.row(0, 2 * pair + r)[i] = code(k.lumaOf(e), 219, 16);
                for (std::size_t c = 0; c < 3; ++c) mean[c] += e[c];
            }
        for (float& m : mean) m *= 0.25f;
        out.row(1, pair)[x / 2] = code(k.cbOf(mean), 224, 128);
        out.row(2, pair)[x / 2] = code(k.crOf(mean), 224, 128);
    }
}

// The row pairs [firstPair, endPair): blocks that a layer touches decoded,
// laid over and coded again, the rest copied as stored (or, under a join,
// as the join alone makes them).
void makeRows(const Layers& layers, const Coding& k, const PixelBuffer& out, int firstPair, int endPair, bool vectors)
{
    const Planes& clip = layers.clip;
    const int w = clip.width;
    // A glow covers every block: nothing of the join alone is kept.
    if (layers.join && !layers.glow) JoinedRows::code(*layers.join, out, firstPair, endPair, vectors);
    std::vector<float> rows[2] = {std::vector<float>(std::size_t(4 * w)), std::vector<float>(std::size_t(4 * w))};
    std::vector<float> under(layers.bloom && layers.bloom->alpha < 1 ? std::size_t(4 * w) : 0);
    for (int pair = firstPair; pair < endPair; ++pair) {
        const int top = 2 * pair;
        // The blocks the layers touch on either row: [b0, b1).
        int b0 = w, b1 = 0;
        if (layers.glow) b0 = 0, b1 = w;
        for (const auto* pieces : {&layers.below, &layers.above})
            for (const Piece& p : *pieces)
                if (p.y0 <= top + 1 && p.y1 > top) {
                    b0 = std::min(b0, p.x0 / 2);
                    b1 = std::max(b1, (p.x1 + 1) / 2);
                }
        b1 = std::min(b1, w / 2);
        if (!layers.join) {
            for (int r = 0; r < 2; ++r) std::memcpy(out.row(0, top + r), clip.frame->row(0, top + r), std::size_t(w));
            for (int b = 0; b < w / 2; ++b) {
                if (b == b0 && b0 < b1) b = b1;
                if (b >= w / 2) break;
                out.row(1, pair)[b] = std::uint8_t(clip.cb(b, pair));
                out.row(2, pair)[b] = std::uint8_t(clip.cr(b, pair));
            }
        }
        if (b0 >= b1) continue;
        const int x0 = 2 * b0, x1 = 2 * b1;
        for (int r = 0; r < 2; ++r) {
            float* rgba = rows[r].data();
            beneath(layers, k, top + r, x0, x1, rgba, vectors);
            layOver(layers.below, top + r, x0, x1, rgba);
            if (layers.glow) glowOver(layers, top + r, rgba, under);
            layOver(layers.above, top + r, x0, x1, rgba);
        }
        const float* const pairRows[2] = {rows[0].data(), rows[1].data()};
        encodePair(k, pairRows, x0, x1, out, pair, vectors);
    }
}

// Waits for the pieces' pixels; false when one could not be drawn.
bool drawn(std::vector<Piece>& pieces)
{
    for (Piece& p : pieces) {
        p.pixels = p.drawing->pixels();
        if (!p.pixels) return false;
    }
    return true;
}

// The frame from its layers, once the GPU has been given their pieces.
PixelBuffer finished(Layers& layers, bool vectors)
{
    static const Coding coding;
    const int width = layers.clip.width, height = layers.clip.height;
    if (!drawn(layers.below)) return {};
    if (layers.bloom) {
        // The glow of the picture beneath the bloom: its rows with
        // the layers below laid over them. The pieces above are drawn meanwhile.
        layers.glow = BloomRows::glowOf(width, height, layers.bloom->sigma, [&layers, vectors](int y, float* rgba) {
            beneath(layers, coding, y, 0, layers.clip.width, rgba, vectors);
            layOver(layers.below, y, 0, layers.clip.width, rgba);
        });
        if (!layers.glow) return {};
    }
    if (!drawn(layers.above)) return {};
    PixelBuffer out = PixelBuffer::allocate(width, height, PixelFormat::yuv420p, image::ColorTags::bt709());
    if (!out) return {};
    // Bands of at least 16 row pairs: less is not worth waking a thread for.
    foundation::RowBands::share(height / 2, 16,
                                [&](int first, int end) { makeRows(layers, coding, out, first, end, vectors); });
    return out;
}

} // namespace

Finish started(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> active,
               const FrameRenderer::SourceFrames& source, int width, int height, PixelFormat format,
               PlainFrame::Samples samples)
{
    const bool joined = bool(instruction.transition());
    if (format != PixelFormat::nv12 || active.empty() || instruction.dupe() ||
        instruction.layers().size() != (joined ? 2u : 1u))
        return {};
    const RenderScene& scene = instruction.scene();
    const Size canvas = scene.canvasSize();
    // At a preview's size every layer is drawn for the canvas drawn smaller,
    // over the clips reduced to it, as the drawn preview draws them.
    const double scale = PreviewSize::of(canvas, width, height);
    if (!(scale > 0) || width % 2 != 0 || height % 2 != 0) return {};
    // Only layers laid over the picture so far, each drawn without reading
    // it, and at most one bloom over the whole of it.
    std::optional<Bloom> bloom;
    std::size_t bloomIndex = active.size();
    for (std::size_t i = 0; i < active.size(); ++i) {
        if (const auto* effect = std::get_if<EffectLayer>(&active[i])) {
            if (effect->effect.kind != EffectKind::bloom || bloom) return {};
            Bloom b;
            // As the bloom's look asks for it.
            b.sigma = LookRadius::ofSetting(height, effect->effect.value("radius"));
            b.intensity = effect->effect.value("intensity");
            b.alpha = FrameRenderer::effectLayerAlpha(*effect, frame);
            if (!std::isfinite(b.sigma) || !std::isfinite(b.intensity)) return {};
            bloomIndex = i;
            // A layer that does not show leaves the picture as it is.
            if (b.alpha > 0) bloom = b;
        } else if (const auto* title = std::get_if<TextOverlay>(&active[i]); title && TextRenderer::drawsInScene(*title)) {
            return {};
        }
    }

    auto layers = std::make_shared<Layers>();
    if (joined) {
        // Two clips joined, as the join alone would be made.
        layers->join = JoinedRows::of(instruction, frame, source, width, height);
        if (!layers->join) return {};
        layers->clip = Planes{nullptr, false, width, height};
    } else {
        // The clip as the drawn path shows it (at a preview's size, reduced
        // to it), coded as the output is (so that a pixel no layer touches
        // keeps its codes), 8-bit.
        const FrameRenderer::SourceFrames clips =
            scale < 1 ? PreviewSize::clipsAtSize(instruction, source, width, height) : source;
        layers->stored = CanvasSource::standardFrame(instruction.layers().front(), scene, Size{double(width), double(height)},
                                                     clips);
        const PixelBuffer& stored = layers->stored;
        if (!stored) return {};
        layers->clip = Planes{&stored, stored.format() == PixelFormat::nv12, width, height};
    }
    layers->bloom = bloom;
    {
        // Built as the frame renderer builds them for a standard-range frame.
        const image::RenderHeadroomScope headroom(1.0);
        const HeardSoundsScope heard(scene.heard());
        for (std::size_t i = 0; i < active.size(); ++i) {
            const ActiveLayer& layer = active[i];
            std::vector<Piece>& pieces = i < bloomIndex ? layers->below : layers->above;
            if (const auto* title = std::get_if<TextOverlay>(&layer)) {
                if (!startTitle(*title, frame, scene.frameRate(), width, height, pieces)) return {};
                continue;
            }
            std::optional<Image> picture;
            if (const auto* overlay = std::get_if<OverlayClip>(&layer))
                picture = FrameRenderer::overlayLayer(instruction, frame, *overlay, source, scale);
            if (picture && !startPiece(*picture, width, height, pieces)) return {};
        }
    }
    const bool vectors = samples == PlainFrame::Samples::vectorsWhereAvailable && processorHasVectors();
    return [layers, vectors] { return finished(*layers, vectors); };
}

PixelBuffer made(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> active,
                 const FrameRenderer::SourceFrames& source, int width, int height, PixelFormat format,
                 PlainFrame::Samples samples)
{
    const Finish finish = started(instruction, frame, active, source, width, height, format, samples);
    return finish ? finish() : PixelBuffer();
}
void forgetKeptTitles() { stillTitles().forget(); }

std::size_t keptTitleBytes() { return stillTitles().bytes(); }

} // namespace ravelmoss::LayeredFrame

// Not for the files compiled after this one in its unit.
#undef RAVELMOSS_LAYERED_AVX2
#undef RAVELMOSS_LAYERED_FRAME_AVX2
