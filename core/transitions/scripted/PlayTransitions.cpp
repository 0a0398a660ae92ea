#include "core/transitions/scripted/PlayTransitions.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "core/transitions/scripted/MovieTransitions.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>
#include <string>

namespace ravelmoss::embedded {
std::string_view RavelmossRenderersSources(std::string_view path);
}

namespace ravelmoss {

using image::Image;
using image::Vec4;

namespace {

constexpr double pi = std::numbers::pi;

float f(double v) { return std::isfinite(v) ? float(v) : 0.0f; }

double smooth(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

std::string_view source(std::string_view name)
{
    return embedded::RavelmossRenderersSources(std::string("core/transitions/kernels/") + std::string(name));
}

Vec4 vec(const Rect& r) { return {f(r.x), f(r.y), f(r.width), f(r.height)}; }

image::KernelOptions checkedWith(std::function<std::vector<image::KernelArgument>(const Image&)> arguments)
{
    image::KernelOptions o;
    o.testArguments = std::move(arguments);
    return o;
}

const image::Kernel smokeFillKernel(image::KernelKind::general, "smokeFill", source("smokeFill.glsl"),
                                    checkedWith([](const Image& p) {
                                        return std::vector<image::KernelArgument>{
                                            p.clampedToExtent(), Vec4{0.8f, 3, 36, 1}, Vec4{0.14f, 0.05f, 0.22f, 0},
                                            Vec4{19, 0.4f, 45, 0.4f}, Vec4{0.12f, 1, 0.22f, 0}, Vec4{1, 0.06f, 0.04f, 0}};
                                    }));
const image::Kernel laserFanKernel(image::KernelKind::general, "laserFan", source("laserFan.glsl"),
                                   checkedWith([](const Image& p) {
                                       return std::vector<image::KernelArgument>{
                                           p.clampedToExtent(), Vec4{19, 0.4f, 73, 0.8f}, Vec4{1.6f, 1.1f, 10, 0.1f},
                                           Vec4{0.12f, 1, 0.22f, 0}, Vec4{1.5f, 12, 36, 0}};
                                   }));
const image::Kernel splitFlapKernel(image::KernelKind::general, "splitFlap", source("splitFlap.glsl"),
                                    checkedWith([](const Image& p) {
                                        const Image c = p.clampedToExtent();
                                        return std::vector<image::KernelArgument>{
                                            c, c, c, Vec4{0, 0, 64, 36}, Vec4{6, 3, 10.67f, 12},
                                            Vec4{0.3f, 0.09f, 8, 0.18f}, Vec4{1, 21, 8, 10}, Vec4{6, 36, 0, 0}};
                                    }));

const image::Kernel videoWallKernel(image::KernelKind::general, "videoWall", source("videoWall.glsl"),
                                    checkedWith([](const Image& p) {
                                        std::vector<TransitionRenderer::WallMonitor> monitors(12);
                                        for (std::size_t i = 0; i < monitors.size(); ++i)
                                            monitors[i] = {double(i % 3), 0.1 * double(i % 2), 0.3 * double(i % 4 == 0)};
                                        const Image c = p.clampedToExtent();
                                        return std::vector<image::KernelArgument>{
                                            c, c, TransitionRenderer::wallMonitorTable(monitors), Vec4{0, 0, 64, 36},
                                            Vec4{4, 3, 16, 12}, Vec4{0.8f, 7, 1, 0}};
                                    }));

// The capital letters and digits of the board, drawn once.
const TransitionRenderer::GlyphAtlas& capitalsAtlas()
{
    static const TransitionRenderer::GlyphAtlas atlas = [] {
        std::vector<std::string> characters;
        for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) characters.push_back(std::string(1, c));
        return TransitionRenderer::glyphAtlas(characters, "HelveticaNeue-CondensedBold", 6, false, 0.66, 96, 130);
    }();
    return atlas;
}

// The projected picture narrowing towards the bottom, as a tilted projector
// throws it.
Image keystoned(const Image& image, double lamp, double M, const Rect& E)
{
    const double k = 0.025 * M * lamp;
    if (!(k > 0.5))
        return image;
    const auto warped = image::perspectiveTransform(image, {E.minX(), E.maxY(), 0, 0}, {E.maxX(), E.maxY(), 0, 0},
                                                    {E.maxX() - k, E.minY() + 0.3 * k, 0, 0},
                                                    {E.minX() + k, E.minY() + 0.3 * k, 0, 0});
    return warped.value_or(image).compositedOver(Image::constant({0, 0, 0, 1})).cropped(E);
}

} // namespace

namespace TransitionRenderer {

// ---------------------------------------------------------------- laser show

Image renderLaserShow(const Image& from, const Image& to, std::int64_t frames, double p, const Rect& E)
{
    const double W = E.width, m = std::min(W, E.height);
    const double e = smooth(p / 0.15) * (1 - smooth((p - 0.85) / (1 - 0.85)));
    const double b = smooth((p - 0.06) / 0.14) * (1 - smooth((p - 0.74) / (0.92 - 0.74)));
    const double q = std::exp(-std::pow((p - 0.46) / 0.11, 2));
    const double t = p * double(frames + 1);
    const Point left{E.minX() + 0.3 * W, E.minY() + 0.01 * m}, right{E.minX() + 0.7 * W, E.minY() + 0.01 * m};
    const Vec4 leftColour{0.12f, 1.0f, 0.22f, 0}, rightColour{1.0f, 0.06f, 0.04f, 0};

    Image picture = ravelmoss::exposureAdjust(p < 0.5 ? from : to, -3 * e);
    const double h = (q * 0.25 + 0.8) * e;
    if (h > 0 && !picture.isEmpty() && !picture.extent().isInfinite()) {
        const Rect r = picture.extent().rect();
        if (auto hazy = smokeFillKernel.apply(
                r, {picture, Vec4{f(h), f(t), f(std::min(r.width, r.height)), f(b)}, Vec4{0.14f, 0.05f, 0.22f, 0},
                    Vec4{f(left.x), f(left.y), f(right.x), f(right.y)}, leftColour, rightColour}))
            picture = *hazy;
    }
    if (!(b > 0))
        return picture.cropped(E);
    const double n = std::clamp(std::round(q * 10) + 4, 1.0, 24.0);
    const double omega = q * 0.32 + 0.1, A = q * 0.15 + 0.5, spread = q * 0.75 + 0.55;
    const double k = (q * 0.8 + 0.9) * b;
    for (auto [at, phase, colour] : {std::tuple{left, 0.0, leftColour}, std::tuple{right, 2.1, rightColour}}) {
        if (!(k > 0) || picture.isEmpty() || picture.extent().isInfinite())
            break;
        const Rect r = picture.extent().rect();
        const double side = std::min(r.width, r.height);
        if (auto fan = laserFanKernel.apply(
                r, {picture, Vec4{f(at.x), f(at.y), f(std::hypot(r.width, r.height)), f(std::max(side * 0.0016, 0.8))},
                    Vec4{f(pi / 2 + A * std::sin(omega * t + phase)), f(spread + 0.15 * std::sin(0.07 * t + phase)),
                         f(n), f(A * omega * std::cos(omega * t + phase) * 0.5)},
                    colour, Vec4{f(k), f(t), f(side), 0}}))
            picture = *fan;
    }
    const double flash = 0.65 * std::exp(-std::pow((p - 0.5) / 0.02, 2));
    return withAlpha(Image::constant({0.95f, 1.0f, 0.97f, 1}).cropped(E), flash).compositedOver(picture).cropped(E);
}

// ---------------------------------------------------------------- split flap

SplitFlapSettings splitFlapSettings(double p, std::int64_t frames, const Rect& E)
{
    const double W = E.width, H = E.height, side = std::min(W, H) / 10;
    const double step = 1 / double(frames + 1);
    SplitFlapSettings s;
    s.columns = std::max(std::round(W / side), 1.0);
    s.rows = std::max(std::round(H / (1.35 * side)), 1.0);
    s.steps = std::clamp(std::floor(0.72 / (2.5 * step)), 2.0, 24.0);
    s.flap = std::max(2.5 * step, 0.72 / s.steps);
    s.shutter = 0.5 * step / s.flap;
    s.clock = p - 0.1;
    s.shown = smooth(p / 0.1) * (1 - smooth((p - 0.9) / 0.1));
    s.seed = 21;
    return s;
}

Image renderSplitFlap(const Image& from, const Image& to, const SplitFlapSettings& s)
{
    const image::Extent& e = from.extent();
    if (e.isEmpty() || e.isInfinite())
        return from;
    const Rect frame = e.rect();
    const GlyphAtlas& atlas = capitalsAtlas();
    const Rect atlasRect = atlas.picture.isEmpty() ? Rect{0, 0, 1, 1} : atlas.picture.extent().rect();
    auto out = splitFlapKernel.apply(
        frame,
        {from.clampedToExtent(), to.clampedToExtent(), atlas.picture.clampedToExtent(), vec(frame),
         Vec4{f(s.columns), f(s.rows), f(frame.width / s.columns), f(frame.height / s.rows)},
         Vec4{f(s.clock), f(std::max(s.flap, 0.0001)), f(std::max(s.steps, 2.0)), f(s.shutter)},
         Vec4{f(s.shown), f(s.seed), f(atlas.cellWidth), f(atlas.cellHeight)},
         Vec4{f(atlas.columns), f(atlasRect.height), 0, 0}},
        [frame, atlasRect](int index, const Rect&) { return index == 2 ? atlasRect : frame; });
    return out.value_or(from);
}

// ---------------------------------------------------------------- video wall

Image wallMonitorTable(const std::vector<WallMonitor>& monitors)
{
    const std::size_t n = std::max<std::size_t>(monitors.size(), 1);
    auto buffer = image::PixelBuffer::allocate(int(n), 1, image::PixelFormat::rgbaFloat);
    if (buffer.isNull())
        return Image();
    std::vector<float> row(4 * n, 0.0f);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        row[4 * i] = f(monitors[i].content);
        row[4 * i + 1] = f(monitors[i].roll);
        row[4 * i + 2] = f(monitors[i].snow);
        row[4 * i + 3] = 1;
    }
    std::memcpy(buffer.row(0, 0), row.data(), row.size() * sizeof(float));
    return Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                  image::Sampling::nearest);
}

WallLayout videoWallLayout(const Rect& extent)
{
    const double aspect = extent.width / extent.height;
    WallLayout layout;
    layout.rows = aspect >= 1 ? 3 : 5;
    layout.columns = std::max(int(std::round(aspect * layout.rows * 0.75)), 2);
    return layout;
}

std::vector<WallMonitor> videoWallStates(std::int64_t frame, std::int64_t frames, double p, const WallLayout& layout)
{
    const int count = layout.rows * layout.columns;
    const double dur = std::max(2.5 / double(frames + 1), 0.04);
    std::vector<WallMonitor> monitors(static_cast<std::size_t>(count));
    for (int r = 0; r < layout.rows; ++r) {
        for (int c = 0; c < layout.columns; ++c) {
            const int s = r * layout.columns + (r % 2 == 0 ? c : layout.columns - 1 - c);
            WallMonitor& m = monitors[std::size_t(r * layout.columns + c)];
            const double start = p < 0.68 ? 0.16 + 0.42 * s / double(std::max(count - 1, 1)) : 0.68;
            if (p < start)
                continue;
            m.content = p < 0.68 ? 1 : 2;
            const double x = (p - start) / dur;
            if (x < 1) {
                const double u = seededRandoms(std::uint64_t(frame), std::uint64_t(s));
                m.roll = 0.7 * (1 - x) * (1 - x) + 0.05 * u;
                m.snow = (p < 0.68 ? 0.85 : 0.25) * std::max(1 - 1.4 * x, 0.0);
            }
        }
    }
    return monitors;
}

Image renderVideoWall(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                      const Rect& extent)
{
    const image::Extent& e = from.extent();
    if (e.isEmpty() || e.isInfinite() || extent.isEmpty())
        return from.cropped(extent);
    const WallLayout layout = videoWallLayout(extent);
    const auto monitors = videoWallStates(frame, frames, p, layout);
    const Image table = wallMonitorTable(monitors);
    const Rect r = e.rect();
    const double wall = smooth(p / 0.1) * (1 - smooth((p - 0.86) / 0.14));
    const double tableWidth = double(monitors.size());
    auto out = videoWallKernel.apply(
        r,
        {from.clampedToExtent(), to.clampedToExtent(), table, vec(r),
         Vec4{f(layout.columns), f(layout.rows), f(r.width / layout.columns), f(r.height / layout.rows)},
         Vec4{f(wall), f(double(frame)), p > 0.5 ? 1.0f : 0.0f, 0}},
        [r, tableWidth](int index, const Rect&) { return index == 2 ? Rect{0, 0, tableWidth, 1} : r; });
    return out.value_or(from).cropped(extent);
}

// ---------------------------------------------------------------- slide projector

Image moveSlide(const Image& image, double offset, double blur)
{
    const Image moved = image.transformed(AffineTransform::translation(0, offset));
    if (!(blur > 1))
        return moved;
    const Image blurred = image::motionBlur(moved, float(blur), float(pi / 2));
    return (blurred.isEmpty() ? moved : blurred).cropped(moved.extent().isInfinite() ? Rect{} : moved.extent().rect());
}

Image renderSlideProjector(const Image& from, const Image& to, double p, const Rect& E)
{
    if (E.isEmpty() || !E.isFinite())
        return Image();
    const double W = E.width, H = E.height, M = std::min(W, H);
    auto step = [p](double a, double b) { return smooth((p - a) / (b - a)); };
    const double lamp = step(0, 0.1) * (1 - step(0.88, 1));
    const Point centre{E.midX(), E.midY()};

    Image gradient = Image::constant({1, 1, 1, 1});
    if (auto g = image::radialGradient({centre.x, centre.y, 0, 0}, float(0.08 * M), float(0.6 * std::hypot(W, H)),
                                       image::colorFromSRGB(1.0, 0.97, 0.9), image::colorFromSRGB(0.66, 0.55, 0.40)))
        gradient = *g;
    gradient = gradient.cropped(E);
    const Image dust = drawnMask(E, [&](draw::BitmapContext& c) {
        for (std::uint64_t i = 0; i < 14; ++i) {
            const double side = M * (0.004 + 0.012 * seededRandoms(61, i));
            c.fillEllipse({E.minX() + W * seededRandoms(62, i), E.minY() + H * seededRandoms(63, i), side, side});
        }
    });
    const Image weakDust = scaleRGB(transitions::softened(dust.clampedToExtent(), 0.003 * M).cropped(E), 0.6);
    const Image L = ravelmoss::blendWithMask(Image::constant(image::colorFromSRGB(0.35, 0.30, 0.24)).cropped(E),
                                             gradient, weakDust);
    if (p >= 0.3 && p < 0.42)
        return keystoned(L, lamp, M, E);

    image::ColorMatrixVectors v;
    v.r = {0.6 * lamp, 0, 0, 0};
    v.g = {0, 0.6 * lamp, 0, 0};
    v.b = {0, 0, 0.6 * lamp, 0};
    const double bias = 1 - 0.45 * lamp;
    v.bias = {bias, bias, bias, 0};
    const Image light = image::colorMatrix(L, v);
    Image slide = from;
    double offset = 0, blur = 0;
    if (p < 0.3) {
        const double s = step(0.1, 0.3);
        offset = -1.05 * H * s * s;
        blur = 0.06 * H * s;
    } else {
        const double sigma = (1 - step(0.66, 0.76)) * 0.014 * M;
        slide = sigma > 0.3 ? transitions::softened(to.clampedToExtent(), sigma).cropped(E) : to;
        if (p < 0.6) {
            const double s = step(0.42, 0.6);
            offset = 1.05 * H * (1 - s) * (1 - s);
            blur = 0.06 * H * (1 - s);
        } else {
            const double t = p - 0.6;
            offset = -0.03 * H * std::sin(60 * t) * std::exp(-18 * t);
        }
    }
    const Image lit = multiplyBlend(slide, light);
    const Image mount = ravelmoss::blendWithMask(lit, Image::constant({0, 0, 0, 1}).cropped(E),
                                                 slideWindowMask(E, E, 0.012 * M * lamp, M, lamp));
    return keystoned(moveSlide(mount, offset, blur).compositedOver(L).cropped(E), lamp, M, E);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawLaserShow(const TransitionCall& call)
{
    return TransitionRenderer::renderLaserShow(call.from, call.to, call.frames, call.progress, call.extent);
}

Drawn drawVideoWall(const TransitionCall& call)
{
    return TransitionRenderer::renderVideoWall(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                               call.extent);
}

Drawn drawSlideProjector(const TransitionCall& call)
{
    return TransitionRenderer::renderSlideProjector(call.from, call.to, call.progress, call.extent);
}

Drawn drawSplitFlap(const TransitionCall& call)
{
    return TransitionRenderer::renderSplitFlap(call.from, call.to,
                                               TransitionRenderer::splitFlapSettings(call.progress, call.frames,
                                                                                     call.extent))
        .cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss
