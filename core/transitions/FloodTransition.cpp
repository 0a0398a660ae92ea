/*
 * Draws one frame of water pouring into a tank, covering the outgoing picture and draining to show
 * the incoming one. Shapes are worked out in frame heights from t, which is four times the
 * progress. floodLevel comes first: the stream, drops and bubbles are placed from it, and pouring
 * decides when drops and bubbles are born. renderFlood adds the impact ring to the simulated
 * surface, packs heights, drops and bubbles into small data pictures and hands them to one kernel.
 * The simulated surface is shared between frames through a cache.
 */
#include "core/transitions/FloodTransition.h"

#include "RavelmossRenderersSources.h"
#include "base/Numeric.h"
#include "core/render/CompositingPrimitives.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "physics/SeededUnit.h"
#include "physics/WaterSurface.h"
#include "platform/image/Kernel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace ravelmoss {

using image::Image;

namespace {

image::KernelOptions floodKernelOptions()
{
    image::KernelOptions options;
    // A frame the size of the check's picture a little after the impact,
    // with one drop and no bubbles.
    options.testArguments = [](const Image& picture) {
        auto row = [](int width, std::vector<float> values, image::PixelFormat format) {
            auto b = image::PixelBuffer::allocate(width, 1, format);
            std::memcpy(b.row(0, 0), values.data(), values.size() * sizeof(float));
            return Image::fromPixelBuffer(b, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                          image::Sampling::nearest);
        };
        // Order and types match the arguments renderFlood passes, so the two lists must change
        // together. The numbers fit a 64 by 36 frame: a stream at 0.34 × 64 = 21.8, and a bubble
        // cell of 0.02 × 36 = 0.72.
        return std::vector<image::KernelArgument>{
            picture.clampedToExtent(),
            row(4, {0.5f, -0.3f, 0.2f, 0}, image::PixelFormat::rFloat).clampedToExtent(),
            row(1, {20, 30, 1.5f, 0}, image::PixelFormat::rgbaFloat),
            row(4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, image::PixelFormat::rgbaFloat),
            image::Vec4{0, 0, 64, 36},
            image::Vec4{12, 0.6f, 4, 1},
            image::Vec4{21.8f, 36.7f, 10, 9.4f},
            image::Vec4{0.9f, 0.7f, 0, 0},
            image::Vec4{0, 0.72f, 1, 1},
        };
    };
    return options;
}

const image::Kernel floodKernel(image::KernelKind::general, "flood",
                                embedded::RavelmossRenderersSources("core/transitions/kernels/flood.glsl"),
                                floodKernelOptions());

// k names one drop or bubble and `stream` one of its properties. Fixed numbers let a bead keep its
// character from frame to frame without being stored.
float r(std::int64_t k, std::int64_t stream) { return CubePhysics::seededUnit(k, stream); }

bool pouring(float t)
{
    // True while the stream has some length and its lower end has met the water: from about t =
    // 0.27, when the falling front arrives, to about 1.21, when the level reaches the stream's top
    // at 1.02.
    const auto [top, bottom] = TransitionRenderer::floodStream(t);
    return bottom + 0.001f < top && bottom <= static_cast<float>(TransitionRenderer::floodLevel(t)) + 0.001f;
}

// The stream's width where it meets the water, in frame heights.
float streamWidth(float aspect) { return std::min(0.16f * aspect, 0.26f); }

} // namespace

namespace TransitionRenderer {

double floodLevel(float t)
{
    if (t < 2.1f) {
        // The rise lasts from 0.27 to 1.37 and slows as it nears 1.12, above the frame's top. At t
        // = 0.82, u is 0.5 and the level 0.65. Limiting v to between 0 and 1 keeps pow from a
        // negative base.
        const float u = (t - 0.27f) / 1.1f;
        const float v = u < 0 ? 1 : 1 - std::min(u, 1.0f);
        return 1.12f * (1 - std::pow(v, 1.25f));
    }
    // Starts from the same 1.12, so the two pieces join, and ends at −0.08, below the frame.
    return 1.12 - 1.2 * smoothstep(2.15, 3.7, double(t));
}

FloodStream floodStream(float t)
{
    // Free fall from 1.02 with starting speed 1.6 and acceleration 16. The front is at 0.005 by t
    // = 0.27, the moment from which the level and the ring are timed. From 1.32 the top end falls
    // by the same law.
    const float head = t <= 0 ? 1.02f : 1.02f - (1.6f * t + 8 * t * t);
    const float s = t - 1.32f;
    const float top = t <= 1.32f ? 1.02f : 1.02f - (1.6f * s + 8 * s * s);
    // The lower end stops at the water and never lies above the top, so a drowned stream has
    // length 0.
    const float bottom = std::min(std::max(head, static_cast<float>(floodLevel(t))), top);
    return {top, bottom};
}

float floodFlow(float t)
{
    if (!pouring(t))
        return 0;
    const auto [top, bottom] = floodStream(t);
    return std::min(top - bottom + 0.4f, 1.0f);
}

// Builds up just after the impact and falls to 0.15 rather than 0 once the tank is full.
float floodChurn(float t) { return smoothstep(0.35f, 0.5f, t) * (1 - 0.85f * smoothstep(1.4f, 2.1f, t)); }

float floodWetness(float t) { return smoothstep(2.1f, 2.3f, t) * (1 - smoothstep(3.4f, 3.9f, t)); }

std::vector<float> floodImpactRing(int columns, float t, float aspect)
{
    std::vector<float> ring(static_cast<std::size_t>(std::max(columns, 0)), 0.0f);
    if (t <= 0.27f)
        return ring;
    // The pour point and its mirror images in the tank's two side walls.
    const float xp = 0.34f * aspect;
    float sources[10];
    for (int k = -2; k <= 2; ++k) {
        // Each pair adds the pour point and its reflection, shifted by twice the width. With
        // aspect 2 the point is at 0.68, and −0.68 and 3.32 mirror it in the walls at 0 and 2, so
        // the ring seems to bounce off them.
        sources[2 * (k + 2)] = xp + 2 * k * aspect;
        sources[2 * (k + 2) + 1] = -xp + 2 * k * aspect;
    }
    const float radius = 2.2f * (t - 0.27f);
    const float fade = smoothstep(0.27f, 0.39f, t);
    for (int i = 0; i < columns; ++i) {
        const float x = (aspect / static_cast<float>(columns)) * (static_cast<float>(i) + 0.5f);
        float sum = 0;
        for (float q : sources) {
            const float dist = std::abs(x - q);
            const float s = (radius - dist) / 0.15f;
            // Beyond these limits both exponentials are about 0.0001 or less, so skipping them
            // leaves no visible step.
            if (s <= -3 || s >= 5)
                continue;
            sum += std::exp(-dist / 4.5f) * 0.11f * fade * (std::exp(-s * s) - 0.45f * std::exp(-(s - 1.7f) * (s - 1.7f)));
        }
        ring[static_cast<std::size_t>(i)] = sum;
    }
    return ring;
}

std::vector<FloodBead> floodDrops(float t, float aspect)
{
    std::vector<FloodBead> drops;
    // Births come 40 to a unit of t. Looking back 0.6 is enough: the fastest drop leaves at 2.2
    // and is back at the level after 2.2 / 8 = 0.275.
    const auto first = static_cast<std::int64_t>(std::max(std::floor((t - 0.6f) * 40), 0.0f));
    const auto last = static_cast<std::int64_t>(std::floor(t * 40));
    const float level = static_cast<float>(floodLevel(t));
    for (std::int64_t k = first; k <= last && drops.size() < 24; ++k) {
        const float born = static_cast<float>(k) / 40;
        if (!pouring(born))
            continue;
        const float side = r(k, 40) >= 0.5f ? 1.0f : -1.0f;
        const float age = t - born;
        if (age <= 0)
            continue;
        const float y = level + age * (0.9f + 1.3f * r(k, 42)) - 8 * age * age;
        if (y <= level + 0.005f)
            continue;
        const float x = 0.34f * aspect + side * age * (0.08f + 0.35f * r(k, 41)) +
                        side * (0.2f + 0.35f * r(k, 44)) * streamWidth(aspect);
        if (!(x > 0 && x < aspect))
            continue;
        drops.push_back({x, y, 0.004f + 0.006f * r(k, 43)});
    }
    return drops;
}

std::vector<FloodBead> floodBubbles(float t, float aspect)
{
    std::vector<FloodBead> bubbles;
    const auto first = static_cast<std::int64_t>(std::max(std::floor((t - 2.6f) * 4000), 0.0f));
    const auto last = static_cast<std::int64_t>(std::floor(t * 4000));
    const float now = static_cast<float>(floodLevel(t));
    const float ws = streamWidth(aspect);
    for (std::int64_t k = first; k <= last; ++k) {
        const float born = static_cast<float>(k) / 4000;
        if (!pouring(born))
            continue;
        const float level = static_cast<float>(floodLevel(born));
        const float fall = std::max(1.02f - level, 0.0f);
        // Speed of the stream at the water, from the same fall: the square root of 1.6² + 2 × 16 ×
        // fall. A level of 0.5 gives a fall of 0.52 and a speed of 4.4.
        const float impact = std::sqrt(32 * fall + 2.56f);
        const float age = t - born;
        // Squaring the draw makes small bubbles the commonest. With radii up to 0.0096 the factor
        // 1 − 25 × radius below stays positive, and large bubbles plunge less.
        const float radius = 0.0028f + 0.0068f * r(k, 61) * r(k, 61);
        const float plunge = (1 - 25 * radius) * (0.2f + 0.5f * r(k, 62)) * std::min(0.6f * level + 0.06f, 0.55f);
        // Chosen so that the fast part of the plunge starts at 0.6 to 1 times the impact speed.
        const float tau = 0.7f * plunge / ((0.6f + 0.4f * r(k, 63)) * impact);
        const float settle = 1 - std::exp(-age / (0.35f + 0.25f * r(k, 67)));
        // Driven down fast, sinking a little more while settling, and
        // rising at a buoyant speed that builds up over 0.45 s.
        float y = (level - 0.012f) - 0.7f * plunge * (1 - std::exp(-age / tau)) - 0.3f * plunge * settle +
                  (22 * radius + 0.16f) * (age - 0.45f * (1 - std::exp(-age / 0.45f)));
        y = std::max(y, radius + 0.004f);
        const float drift = (r(k, 66) >= 0.5f ? 1.0f : -1.0f) * 0.9f * std::pow(r(k, 64), 1.8f);
        float x = 0.34f * aspect + 0.9f * ws * (r(k, 60) - 0.5f) + settle * drift +
                  0.005f * settle * std::sin(9 * age + 6.3f * r(k, 65));
        // Reflects a bubble that has drifted past a side wall back in: with aspect 1.78, 1.9
        // becomes 1.66.
        x = std::abs(x);
        if (x > aspect)
            x = 2 * aspect - x;
        // A bubble ends when its top reaches the present surface, which may have risen or fallen
        // since its birth.
        if (age > 0 && y < now - radius)
            bubbles.push_back({x, y, radius});
    }
    return bubbles;
}

std::string floodSurfaceKey(float aspect)
{
    char text[32];
    // The shortest text that reads back as the same float, so different aspects never share a
    // surface. Anything else the surface came to depend on would have to join the key.
    auto end = std::to_chars(text, text + sizeof text, aspect).ptr;
    return "flood " + std::string(text, end);
}

int floodColumns(float aspect)
{
    const double columns = std::max(std::round(140.0 * aspect), 64.0);
    return static_cast<int>(std::min(columns, double(CubePhysics::WaterSurface::mostColumns)));
}

namespace {

Image dataRow(const std::vector<float>& values, int width, image::PixelFormat format, image::Sampling sampling)
{
    // `values` must hold no more than width times the format's channels. Unmanaged colour keeps
    // the positions and heights as they are.
    auto b = image::PixelBuffer::allocate(width, 1, format);
    std::memcpy(b.row(0, 0), values.data(), values.size() * sizeof(float));
    return Image::fromPixelBuffer(b, image::ColorHandling::unmanaged, image::Alpha::premultiplied, sampling);
}

} // namespace

Image renderFlood(const Image& from, const Image& to, double progress, const Rect& extent)
{
    const Image cut = progress < 0.5 ? from : to;
    // Comes before the division below; the plain cut is also the answer when the surface or the
    // kernel fails.
    if (extent.isEmpty() || !extent.isFinite())
        return cut;
    const double w = extent.width, h = extent.height;
    const float aspect = static_cast<float>(w / h);
    const float t = static_cast<float>(4 * progress);

    const int columns = floodColumns(aspect);
    auto surface = CubePhysics::WaterSurface::Cache::shared().surface(floodSurfaceKey(aspect), [&] {
        return CubePhysics::WaterSurface::make(columns, aspect, 4.0f, [aspect](float time) {
            return CubePhysics::WaterSurface::Pour{0.34f * aspect, streamWidth(aspect), 0.35f * floodFlow(time)};
        });
    });

    // The pictures change while the water covers them.
    const float change = smoothstep(1.55f, 1.95f, t);
    // t from 1.55 to 1.95 lies within the span, 1.37 to 2.15, when the level stands above the
    // frame.
    const Image base = change <= 0 ? from : change >= 1 ? to : withAlpha(to, change).compositedOver(from);

    if (!surface)
        return cut;
    const std::vector<float> heights = surface->heights(t);
    if (heights.empty())
        return cut;
    const std::vector<float> ring = floodImpactRing(static_cast<int>(heights.size()), t, aspect);
    std::vector<float> offsets(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i)
        offsets[i] = static_cast<float>((heights[i] + ring[i]) * h);

    const auto [top, bottom] = floodStream(t);
    const double level = floodLevel(t);

    std::vector<float> drops;
    for (const FloodBead& d : floodDrops(t, aspect)) {
        drops.insert(drops.end(), {static_cast<float>(extent.minX() + h * d.x), static_cast<float>(extent.minY() + h * d.y),
                                   static_cast<float>(h * d.radius), 0});
    }
    const int dropCount = static_cast<int>(drops.size() / 4);
    if (drops.empty())
        drops.assign(4, 0.0f);

    // Bubbles binned into cells, at most four to a cell, the picture's
    // rows top first so that cell (ix, iy) is at pixels (4 ix … 4 ix + 3, iy).
    const double cell = 0.02f * h;
    const int cols = std::max(static_cast<int>(std::ceil(w / cell)), 1);
    const int rows = std::max(static_cast<int>(std::ceil(h / cell)), 1);
    std::vector<float> grid(static_cast<std::size_t>(cols) * 4 * static_cast<std::size_t>(rows) * 4, 0.0f);
    for (const FloodBead& b : floodBubbles(t, aspect)) {
        const float x = static_cast<float>(extent.minX() + h * b.x), y = static_cast<float>(extent.minY() + h * b.y);
        const double fx = (x - extent.minX()) / cell, fy = (y - extent.minY()) / cell;
        if (!(fx >= 0 && fy >= 0 && fx < cols && fy < rows))
            continue;
        const auto ix = static_cast<std::size_t>(fx), iy = static_cast<std::size_t>(fy);
        const std::size_t row = static_cast<std::size_t>(rows) - 1 - iy;
        for (std::size_t slot = 0; slot < 4; ++slot) {
            // A slot is one pixel of four floats. A radius of 0 marks it free, and a fifth bubble
            // in a cell is left out, so the earliest births win. With 10 columns, row 3, ix 2 and
            // slot 1 give pixel 129 and float 516.
            float* p = &grid[(row * static_cast<std::size_t>(cols) * 4 + ix * 4 + slot) * 4];
            if (p[2] != 0)
                continue;
            p[0] = x, p[1] = y, p[2] = static_cast<float>(h * b.radius), p[3] = 0;
            break;
        }
    }
    auto bubbles = image::PixelBuffer::allocate(cols * 4, rows, image::PixelFormat::rgbaFloat);
    for (int row = 0; row < rows; ++row)
        std::memcpy(bubbles.row(0, row), &grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) * 16],
                    static_cast<std::size_t>(cols) * 16 * sizeof(float));

    const float hf = static_cast<float>(h);
    const float flow = floodFlow(t);
    // How far outside the drawn area the picture may be read; a larger displacement in the kernel
    // would need this raised.
    const double grow = 0.08 * h;
    const Rect dataExtents[] = {{0, 0, static_cast<double>(offsets.size()), 1},
                                {0, 0, static_cast<double>(std::max(dropCount, 1)), 1},
                                {0, 0, static_cast<double>(cols) * 4, static_cast<double>(rows)}};
    auto roi = [grow, dataExtents](int sampler, const Rect& r) {
        // The picture is read at displaced points; the data pictures whole.
        if (sampler == 0)
            return r.insetBy(-grow, -grow);
        return dataExtents[std::clamp(sampler - 1, 0, 2)];
    };
    auto out = floodKernel.apply(
        extent,
        {base.clampedToExtent(),
         dataRow(offsets, static_cast<int>(offsets.size()), image::PixelFormat::rFloat, image::Sampling::linear)
             .clampedToExtent(),
         dataRow(drops, std::max(dropCount, 1), image::PixelFormat::rgbaFloat, image::Sampling::nearest),
         Image::fromPixelBuffer(bubbles, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                image::Sampling::nearest),
         image::Vec4{static_cast<float>(extent.minX()), static_cast<float>(extent.minY()), static_cast<float>(w), hf},
         image::Vec4{static_cast<float>(h * level), t, static_cast<float>(offsets.size()), static_cast<float>(dropCount)},
         image::Vec4{0.34f * aspect * hf, top * hf, bottom * hf, streamWidth(aspect) * hf},
         image::Vec4{flow, floodChurn(t), floodWetness(t), 0},
         image::Vec4{0, static_cast<float>(cell), static_cast<float>(cols), static_cast<float>(rows)}},
        roi);
    if (!out)
        return cut;
    // The clean incoming picture fades in over the last 3 % of the progress.
    return withAlpha(to, smoothstep(0.97f, 1.0f, static_cast<float>(progress)))
        .compositedOver(*out)
        .cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawFlood(const TransitionCall& call)
{
    return TransitionRenderer::renderFlood(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
