#include "platform/image/ProcessorReduction.h"

#include "base/CpuCount.h"
#include "base/Interruption.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/image/PictureSupplier.h"
#include "platform/image/internal/Node.h"
#include "platform/image/internal/SourceDecode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

namespace ravelmoss::image {

namespace {

using detail::Node;

// One working-space pixel: premultiplied linear R, G, B, A.
using Pixel = std::array<float, 4>;

// A picture's pixels as working values, rows from the bottom, held over
// [-pad, width + pad) × [-pad, height + pad): the margin holds what a
// filter makes past the picture's edges. Reads past the margin repeat its
// outermost pixels (`repeats`) or are transparent.
struct HeldLevel {
    int width = 0, height = 0, pad = 0;
    bool repeats = false;
    std::unique_ptr<Pixel[]> pixels; // every one written by the pass that makes it

    void hold() { pixels.reset(new Pixel[std::size_t(stride()) * std::size_t(height + 2 * pad)]); }

    int stride() const { return width + 2 * pad; }
    const Pixel* row(int y) const { return pixels.get() + std::ptrdiff_t(y + pad) * stride() + pad; }
    Pixel* row(int y) { return pixels.get() + std::ptrdiff_t(y + pad) * stride() + pad; }
};

// Runs `band(i, worker)` for i in [0, count) on every usable core, the
// caller's thread among them, and returns when all are done. `worker`
// numbers the thread running the band (below the number of usable cores),
// for working memory kept from one of its bands to the next.
void onEveryCore(int count, const std::function<void(int, int)>& band)
{
    std::atomic<int> next{0};
    std::atomic<int> workers{0};
    std::mutex failing;
    std::exception_ptr failure; // the first band's that failed, thrown again to the caller
    auto work = [&] {
        const int worker = workers++;
        try {
            for (int i = next++; i < count; i = next++) band(i, worker);
        } catch (...) {
            next = count;
            const std::lock_guard guard(failing);
            if (!failure) failure = std::current_exception();
        }
    };
    const int helpers = std::min(usableCores(), count) - 1;
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(std::max(helpers, 0)));
    try {
        for (int i = 0; i < helpers; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones that started do the rest.
    }
    work();
    for (auto& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

// A reduction no longer wanted, stopped between bands.
struct Interrupted {};

// Bands of `total` rows for `onEveryCore`: a few per core, none tiny.
int rowsPerBand(int total)
{
    return std::max(16, (total + 4 * usableCores() - 1) / (4 * usableCores()));
}

float decodedSRGB(float e)
{
    const float a = std::abs(e);
    const float l = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return e < 0 ? -l : l;
}

// How the source's bytes become working values; the same decision the
// drawn path takes (SourceDecode).
struct SourceReader {
    const PixelBuffer* buffer = nullptr;
    bool grey = false, bgr = false, straight = false, curve = false;
    std::array<float, 256> linear{}; // code -> working value, through the curve or not

    // The picture's row `y` from the bottom, decoded into `out` (its width).
    void decode(int y, Pixel* out) const
    {
        const std::uint8_t* p = buffer->row(0, buffer->height() - 1 - y);
        const int w = buffer->width();
        if (grey) {
            for (int x = 0; x < w; ++x) {
                const float g = linear[p[x]];
                out[x] = {g, g, g, 1};
            }
            return;
        }
        const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
        for (int x = 0; x < w; ++x, p += 4) {
            const std::uint8_t alpha = p[3];
            if (alpha == 255 || (!curve && !straight)) {
                out[x] = {linear[p[r]], linear[p[1]], linear[p[b]], alpha / 255.0f};
                continue;
            }
            // Colour conversion works on straight colour.
            const float a = alpha / 255.0f;
            Pixel c{p[r] / 255.0f, p[1] / 255.0f, p[b] / 255.0f, a};
            for (int k = 0; k < 3; ++k) {
                float v = c[std::size_t(k)];
                if (curve) {
                    if (!straight && a > 0) v /= a;
                    v = decodedSRGB(v);
                }
                c[std::size_t(k)] = v * a;
            }
            out[x] = c;
        }
    }
};

std::optional<SourceReader> readerOf(const Image& picture)
{
    const Node* n = picture.node();
    if (!n || n->kind != Node::Kind::source || !n->buffer) return std::nullopt;
    const PixelBuffer& buffer = n->buffer;
    const PixelFormat f = buffer.format();
    if (f != PixelFormat::rgba8 && f != PixelFormat::bgra8 && f != PixelFormat::grey8) return std::nullopt;
    const Extent& e = n->extent;
    if (e.isInfinite() || e.rect() != Rect{0, 0, double(buffer.width()), double(buffer.height())}) return std::nullopt;
    const detail::SamplerDecode decode = detail::decodeOf(*n).sampler;
    if ((decode.flags & 2) != 0 || (decode.transfer != 0 && decode.transfer != 1)) return std::nullopt;
    SourceReader reader;
    reader.buffer = &n->buffer;
    reader.grey = f == PixelFormat::grey8;
    reader.bgr = f == PixelFormat::bgra8;
    reader.straight = (decode.flags & 1) != 0;
    reader.curve = decode.transfer == 1;
    for (int code = 0; code < 256; ++code)
        reader.linear[std::size_t(code)] = reader.curve ? decodedSRGB(code / 255.0f) : code / 255.0f;
    return reader;
}

// Where one output pixel reads along an axis: taps [first, first + count)
// of the flat index and weight lists.
struct FilterTaps {
    std::vector<int> first, count;
    std::vector<int> index; // input pixel; reads outside a transparent input are left out
    std::vector<float> weight;
};

// Whether an index lies in the input's held range [lo, hi).
int heldAt(int i, int lo, int hi, bool repeats, bool& inside)
{
    inside = true;
    if (i >= lo && i < hi) return i;
    if (repeats) return std::clamp(i, lo, hi - 1);
    inside = false;
    return i;
}

// The halving's weights along one axis: output i reads 2i - 1 … 2i + 2.
FilterTaps halvingTaps(int outLo, int outHi, int inLo, int inHi, bool repeats)
{
    static constexpr float w[4] = {0.125f, 0.375f, 0.375f, 0.125f};
    FilterTaps t;
    for (int i = outLo; i < outHi; ++i) {
        t.first.push_back(int(t.index.size()));
        for (int k = 0; k < 4; ++k) {
            bool inside = true;
            const int at = heldAt(2 * i - 1 + k, inLo, inHi, repeats, inside);
            if (!inside) continue; // transparent, and the weights are not made up again
            t.index.push_back(at);
            t.weight.push_back(w[k]);
        }
        t.count.push_back(int(t.index.size()) - t.first.back());
    }
    return t;
}

// Lanczos-3 at `scale` along one axis, outputs [0, out): the output at p
// reads the input's pixel centres within 3 / scale (shrinking) of p / scale,
// weighted 3 sin(pi d) sin(pi d / 3) / (pi d)^2 at a distance of d output
// pixels and normalised by the weights of all the reads, transparent ones
// included.
FilterTaps lanczosTaps(int out, double scale, int inLo, int inHi, bool repeats)
{
    const double stretch = std::min(scale, 1.0), support = 3 / stretch;
    FilterTaps t;
    std::vector<std::pair<int, double>> reads;
    for (int o = 0; o < out; ++o) {
        const double along = (o + 0.5) / scale;
        reads.clear();
        double total = 0;
        for (int j = int(std::floor(along - support - 0.5)); j + 0.5 <= along + support; ++j) {
            const double d = (j + 0.5 - along) * stretch;
            double w = 0;
            if (std::abs(d) < 1e-6)
                w = 1;
            else if (std::abs(d) < 3) {
                const double x = std::numbers::pi * d;
                w = 3 * std::sin(x) * std::sin(x / 3) / (x * x);
            }
            if (w == 0) continue;
            total += w;
            bool inside = true;
            const int at = heldAt(j, inLo, inHi, repeats, inside);
            if (inside) reads.emplace_back(at, w);
        }
        t.first.push_back(int(t.index.size()));
        for (const auto& [at, w] : reads) {
            t.index.push_back(at);
            t.weight.push_back(total != 0 ? float(w / total) : 0.0f);
        }
        t.count.push_back(int(reads.size()));
    }
    return t;
}

// The input rows a band of outputs reads, [lo, hi); empty when none.
std::pair<int, int> rowsReadBy(const FilterTaps& rows, int from, int to)
{
    int lo = 0, hi = 0;
    bool any = false;
    for (int o = from; o < to; ++o)
        for (int k = 0; k < rows.count[std::size_t(o)]; ++k) {
            const int at = rows.index[std::size_t(rows.first[std::size_t(o)] + k)];
            lo = any ? std::min(lo, at) : at;
            hi = any ? std::max(hi, at + 1) : at + 1;
            any = true;
        }
    return {lo, hi};
}

// One row filtered along x: out[o] for the taps' outputs.
void filteredAcross(const Pixel* in, const FilterTaps& taps, Pixel* out)
{
    const std::size_t n = taps.first.size();
    for (std::size_t o = 0; o < n; ++o) {
        float r = 0, g = 0, b = 0, a = 0;
        const int first = taps.first[o], count = taps.count[o];
        for (int k = first; k < first + count; ++k) {
            const Pixel& p = in[taps.index[std::size_t(k)]];
            const float w = taps.weight[std::size_t(k)];
            r += w * p[0];
            g += w * p[1];
            b += w * p[2];
            a += w * p[3];
        }
        out[o] = {r, g, b, a};
    }
}

// Where a pass reads its rows: the source picture, decoded a row at a time,
// or a plane made before.
struct LevelRows {
    const SourceReader* source = nullptr;
    const HeldLevel* plane = nullptr;
    int width() const { return source ? source->buffer->width() : plane->width; }
    int height() const { return source ? source->buffer->height() : plane->height; }
    int pad() const { return source ? 0 : plane->pad; }
    // Row y (within the held range) over [-pad, width + pad); `scratch`
    // holds a decoded one.
    const Pixel* row(int y, std::vector<Pixel>& scratch) const
    {
        if (plane) return plane->row(y);
        scratch.resize(std::size_t(source->buffer->width()));
        source->decode(y, scratch.data());
        return scratch.data();
    }
};

// A separable pass from `in`: output rows [outLo, outHi) by `up` (its taps
// counted from outLo), each of the outputs `across` makes, written where
// `outputRow(y)` says. Each band of output rows filters across the input
// rows it reads, then up.
void separablePass(const LevelRows& in, const FilterTaps& across, const FilterTaps& up, int outLo, int outHi,
                   const std::function<Pixel*(int)>& outputRow)
{
    const int rows = outHi - outLo, width = int(across.first.size());
    const int step = rowsPerBand(rows);
    const int bands = (rows + step - 1) / step;
    // Each thread's rows filtered across, kept from one of its bands to the
    // next: a megabyte or so a band, which fresh would be fresh pages to
    // fault in for every band. Not cleared: every row is written before
    // it is read.
    struct Held {
        std::unique_ptr<Pixel[]> pixels;
        std::size_t count = 0;
    };
    std::vector<Held> filteredOf(std::size_t(std::max(usableCores(), 1)));
    onEveryCore(bands, [&](int band, int worker) {
        // Asked on the calling thread, which takes bands too; its throw
        // ends the others' after their band.
        if (interruptionAsked()) throw Interrupted{};
        const int from = band * step, to = std::min(rows, from + step);
        const auto [lo, hi] = rowsReadBy(up, from, to);
        Held& held = filteredOf[std::size_t(worker)];
        if (const std::size_t needed = std::size_t(std::max(hi - lo, 0)) * std::size_t(width); held.count < needed) {
            held.pixels.reset(new Pixel[needed]);
            held.count = needed;
        }
        Pixel* const filtered = held.pixels.get();
        std::vector<Pixel> scratch;
        for (int y = lo; y < hi; ++y) {
            const Pixel* source = in.row(y, scratch);
            filteredAcross(source, across, filtered + std::size_t(y - lo) * std::size_t(width));
        }
        for (int o = from; o < to; ++o) {
            Pixel* out = outputRow(outLo + o);
            std::fill(out, out + width, Pixel{0, 0, 0, 0});
            const int first = up.first[std::size_t(o)], count = up.count[std::size_t(o)];
            for (int k = first; k < first + count; ++k) {
                const Pixel* r = filtered + std::size_t(up.index[std::size_t(k)] - lo) * std::size_t(width);
                const float w = up.weight[std::size_t(k)];
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 4; ++c) out[x][std::size_t(c)] += w * r[x][std::size_t(c)];
            }
        }
    });
}

// Outputs of a halving are held two pixels past the picture's edges: that
// holds everything a transparent edge leaves there, and past it a
// repeated edge is the same pixel again.
constexpr int kHalvingPad = 2;

HeldLevel halved(const LevelRows& in, bool repeats)
{
    HeldLevel out;
    out.width = (in.width() + 1) / 2;
    out.height = (in.height() + 1) / 2;
    out.pad = kHalvingPad;
    out.repeats = repeats;
    out.hold();
    const int p = in.pad();
    const FilterTaps across = halvingTaps(-out.pad, out.width + out.pad, -p, in.width() + p, repeats);
    const FilterTaps up = halvingTaps(-out.pad, out.height + out.pad, -p, in.height() + p, repeats);
    separablePass(in, across, up, -out.pad, out.height + out.pad, [&](int y) { return out.row(y) - out.pad; });
    return out;
}

// How many of a supplier's pixels a read stands for on a side: the power
// of two whose blocks, the last one partial, give the read's size.
double blockSide(int side, int readSide)
{
    for (int factor = 1; factor <= (1 << 12); factor *= 2)
        if ((side + factor - 1) / factor == readSide) return factor;
    return double(side) / readSide;
}

PixelBuffer reductionOf(const Image& given, int width, int height, bool edgesRepeat, SuppliedRead read)
{
    if (width < 1 || height < 1) return {};
    // A photo read from its file is read whole, or reduced in linear light
    // as it is read (a decoder's own reduction while reading averages codes,
    // not light, and a fine texture — leaves, a fence, a printed page —
    // would come out darker than drawn from the whole picture).
    Image picture = given;
    // The picture's size in pixels of the picture read: a read reduced in
    // blocks keeps the geometry of the whole, its last partial block
    // included.
    std::optional<std::pair<double, double>> spans;
    if (const Node* n = given.node(); n && n->kind == Node::Kind::source && n->supplier) {
        const PictureSupplier& s = *n->supplier;
        const int W = s.width(), H = s.height();
        if (width > W || height > H || (width == W && height == H)) return {};
        int askedWidth = W, askedHeight = H;
        if (read == SuppliedRead::atTwiceTheSize) {
            askedWidth = std::min(W, 2 * width);
            askedHeight = std::min(H, 2 * height);
            // Where twice the output would take the whole picture, its half
            // serves if it holds one and a half times the output: a portrait
            // photo filling a landscape frame is drawn four times the size
            // of what shows of it, and read whole it took over a second.
            const int halfWidth = (W + 1) / 2, halfHeight = (H + 1) / 2;
            if ((halfWidth < askedWidth || halfHeight < askedHeight) && 2 * halfWidth >= 3 * width
                && 2 * halfHeight >= 3 * height) {
                askedWidth = halfWidth;
                askedHeight = halfHeight;
            }
        }
        const PixelBuffer got = s.picture(askedWidth, askedHeight);
        if (!got || interruptionAsked()) return {};
        spans = std::pair{W / blockSide(W, got.width()), H / blockSide(H, got.height())};
        picture = Image::fromPixelBuffer(got);
    }
    const auto reader = readerOf(picture);
    if (!reader) return {};
    const int W = reader->buffer->width(), H = reader->buffer->height();
    if (!spans && (width > W || height > H || (width == W && height == H))) return {};
    const auto [spanX, spanY] = spans.value_or(std::pair{double(W), double(H)});
    double sx = width / spanX, sy = height / spanY;

    // Very small scales first halve, as the drawn reduction does, so that
    // the Lanczos reads at most about fifty pixels each way.
    int halvings = 0;
    while (sx * std::exp2(halvings) < 0.125 && sy * std::exp2(halvings) < 0.5) ++halvings;
    HeldLevel level;
    LevelRows rows{&*reader, nullptr};
    for (int i = 0; i < halvings; ++i) {
        HeldLevel next = halved(rows, edgesRepeat);
        level = std::move(next);
        rows = LevelRows{nullptr, &level};
    }
    sx *= std::exp2(halvings);
    sy *= std::exp2(halvings);

    const PixelBuffer out = PixelBuffer::allocateLarge(width, height, PixelFormat::rgbaFloat);
    if (!out) return {};
    const int p = rows.pad();
    const FilterTaps across = lanczosTaps(width, sx, -p, rows.width() + p, edgesRepeat);
    const FilterTaps up = lanczosTaps(height, sy, -p, rows.height() + p, edgesRepeat);
    separablePass(rows, across, up, 0, height, [&](int y) {
        return reinterpret_cast<Pixel*>(out.row(0, height - 1 - y));
    });
    return out;
}

} // namespace

PixelBuffer reducedOnProcessor(const Image& picture, int width, int height, bool edgesRepeat, SuppliedRead read)
{
    try {
        return reductionOf(picture, width, height, edgesRepeat, read);
    } catch (const std::bad_alloc&) {
        return {}; // too large to hold its working rows: the drawn reduction, a band at a time, may manage
    } catch (const Interrupted&) {
        return {};
    }
}

Image uploadedToDevice(const PixelBuffer& working)
{
    if (!working || working.format() != PixelFormat::rgbaFloat) return Image();
    gpu::Device* device = gpu::Device::shared();
    if (!device) return Image();
    std::shared_ptr<gpu::Texture> texture;
    try {
        texture = device->run(gpu::Lane::interactive, [&] {
            auto made = gpu::Texture::make(working.width(), working.height(), gpu::TextureFormat::rgba16f);
            if (made) made->upload(working.data(0), working.stride(0), gpu::PixelType::f32, true);
            return made;
        });
    } catch (const gpu::DeviceStopped&) { // the process is exiting
        return Image();
    }
    return Image::fromTexture(std::move(texture), gpu::Ticket());
}

} // namespace ravelmoss::image
