/*
 * Draws nine scripted transitions, such as the laser show, the contact sheet and the flatbed
 * editor, frame by frame from the outgoing picture, the incoming picture and the progress p. The
 * draw functions at the end unpack a TransitionCall and hand it to a renderer, which turns p into
 * eased envelopes and composes kernels, filters and bitmap drawings into one image. No animation
 * state passes from frame to frame: positions come from p, the frame number and fixed seeds, so
 * frames can be rendered in any order. What is kept between calls is the kernels, the letter atlas
 * and cached drawings that do not depend on p.
 */
#include "core/transitions/scripted/PlayTransitions.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/effects/LensDrops.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "core/transitions/scripted/LensTransitions.h"
#include "core/transitions/scripted/MovieTransitions.h"
#include "core/transitions/scripted/PropCache.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <cstring>
#include <cmath>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;
using namespace scripted;
using image::Vec4;

namespace {

using std::numbers::pi;






// The argument order is the contract with the shader and with renderLaserShow: picture, then
// strength, time, short side and beam level, then the haze colour, the two lamp positions and the
// two lamp colours. The test values suit a picture 64 by 36.
const image::Kernel smokeFillKernel(image::KernelKind::general, "smokeFill", source("smokeFill.glsl"),
                                    checkedWith([](const Image& p) {
                                        return std::vector<image::KernelArgument>{
                                            p.clampedToExtent(), Vec4{0.8f, 3, 36, 1}, Vec4{0.14f, 0.05f, 0.22f, 0},
                                            Vec4{19, 0.4f, 45, 0.4f}, Vec4{0.12f, 1, 0.22f, 0}, Vec4{1, 0.06f, 0.04f, 0}};
                                    }));
// After the picture come the lamp position with reach and line width, then direction, spread,
// count and half-frame sweep, then the colour, then strength, time and short side. renderLaserShow
// fills the same slots.
const image::Kernel laserFanKernel(image::KernelKind::general, "laserFan", source("laserFan.glsl"),
                                   checkedWith([](const Image& p) {
                                       return std::vector<image::KernelArgument>{
                                           p.clampedToExtent(), Vec4{19, 0.4f, 73, 0.8f}, Vec4{1.6f, 1.1f, 10, 0.1f},
                                           Vec4{0.12f, 1, 0.22f, 0}, Vec4{1.5f, 12, 36, 0}};
                                   }));
// The same small picture stands in for both pictures and for the letter atlas. The grid is 6
// columns by 3 rows, hence cells of 64 / 6 = 10.67 by 36 / 3 = 12.
const image::Kernel splitFlapKernel(image::KernelKind::general, "splitFlap", source("splitFlap.glsl"),
                                    checkedWith([](const Image& p) {
                                        const Image c = p.clampedToExtent();
                                        return std::vector<image::KernelArgument>{
                                            c, c, c, Vec4{0, 0, 64, 36}, Vec4{6, 3, 10.67f, 12},
                                            Vec4{0.3f, 0.09f, 8, 0.18f}, Vec4{1, 21, 8, 10}, Vec4{6, 36, 0, 0}};
                                    }));

// Checked with a wall of 4 by 3, so the table needs twelve entries and a cell is 64 / 4 = 16 by 36
// / 3 = 12.
const image::Kernel videoWallKernel(image::KernelKind::general, "videoWall", source("videoWall.glsl"),
                                    checkedWith([](const Image& p) {
                                        std::vector<TransitionRenderer::WallMonitor> monitors(12);
                                        // Cycles through the content values 0, 1 and 2 and mixes
                                        // in roll and snow, so that one check render covers the
                                        // different monitor states.
                                        for (std::size_t i = 0; i < monitors.size(); ++i)
                                            monitors[i] = {double(i % 3), 0.1 * double(i % 2), 0.3 * double(i % 4 == 0)};
                                        const Image c = p.clampedToExtent();
                                        return std::vector<image::KernelArgument>{
                                            c, c, TransitionRenderer::wallMonitorTable(monitors), Vec4{0, 0, 64, 36},
                                            Vec4{4, 3, 16, 12}, Vec4{0.8f, 7, 1, 0}};
                                    }));

// The glass draws its beads with the routine the lens drops draw theirs
// with: the part of that source before its own kernel.
std::string rainGlassSource()
{
    // Cuts at the signature of the lens kernel so that only its helper routines come along. If
    // that text is not found, find gives npos and the whole lens source is taken, so the signature
    // here has to follow any change in lensDrops.glsl.
    const std::string_view lens = embedded::RavelmossRenderersSources("core/effects/kernels/lensDrops.glsl");
    return std::string(lens.substr(0, lens.find("vec4 lensDrops("))) + std::string(source("rainGlass.glsl"));
}
// Has to stay above rainGlassKernel: objects at namespace scope are initialised in the order they
// are defined within a file, and the kernel's constructor reads this string.
const std::string rainGlassText = rainGlassSource();

// Takes no picture. It generates the bead field from the rain vector alone: amount, seed and cell
// size.
const image::Kernel rainBeadsKernel(image::KernelKind::general, "rainBeads", source("rainBeads.glsl"),
                                    checkedWith([](const Image&) {
                                        return std::vector<image::KernelArgument>{Vec4{0.6f, 13, 2, 0}};
                                    }));
const image::Kernel rainGlassKernel(image::KernelKind::general, "rainGlass", rainGlassText,
                                    checkedWith([](const Image& p) {
                                        const Image c = p.clampedToExtent();
                                        std::vector<image::KernelArgument> args{
                                            c, c, c, c, Vec4{32, -4, 1.2f, 36}, Vec4{0.6f, 13, 2, 0}, Vec4{0, 0, 64, 36}};
                                        // The kernel expects eight runner vectors whatever the
                                        // weather. Two are placed inside the picture here and the
                                        // other six are parked a million pixels below it, as
                                        // renderWindscreenRain does with unused slots.
                                        for (int i = 0; i < 8; ++i)
                                            args.push_back(i < 2 ? Vec4{10.0f + 20 * i, 15, 30, 0}
                                                                 : Vec4{0, -1000000, -1000000, 0});
                                        return args;
                                    }));

// The vector is the loupe's centre, radius and bending strength, as renderContactSheet passes
// them.
const image::Kernel loupeKernel(image::KernelKind::general, "loupe", source("loupe.glsl"),
                                checkedWith([](const Image& p) {
                                    return std::vector<image::KernelArgument>{p.clampedToExtent(), Vec4{32, 18, 14, 0.8f}};
                                }));

// The last vector holds the phase of the film passing the gate, from 0 to 1, and the strength of
// the effect.
const image::Kernel groundGlassKernel(image::KernelKind::general, "groundGlass", source("groundGlass.glsl"),
                                      checkedWith([](const Image& p) {
                                          return std::vector<image::KernelArgument>{p.clampedToExtent(),
                                                                                    Vec4{0, 0, 64, 36},
                                                                                    Vec4{0.4f, 1, 0, 0}};
                                      }));

// The capital letters and digits of the board, drawn once.
const TransitionRenderer::GlyphAtlas& capitalsAtlas()
{
    // A function-local static is built on the first call, and the language guarantees that
    // concurrent first calls wait for it. Whatever glyphAtlas returns is kept until the program
    // ends, also an empty picture, which renderSplitFlap allows for.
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
    // How far each bottom corner moves in, in pixels: a short side of 1080 with the lamp full
    // gives 27. Half a pixel or less returns the image as it came, so with the lamp dark the
    // picture is not resampled.
    const double k = 0.025 * M * lamp;
    if (!(k > 0.5))
        return image;
    // The corners go top left, top right, bottom right, bottom left, with y pointing up. The top
    // edge stays put, while the bottom corners move in by k and up by 0.3 k: for k = 27, in by 27
    // and up by 8.1.
    const auto warped = image::perspectiveTransform(image, {E.minX(), E.maxY(), 0, 0}, {E.maxX(), E.maxY(), 0, 0},
                                                    {E.maxX() - k, E.minY() + 0.3 * k, 0, 0},
                                                    {E.minX() + k, E.minY() + 0.3 * k, 0, 0});
    // A failed warp falls back to the flat image. The black underneath fills the wedges that the
    // narrowed picture leaves at the sides and the bottom.
    return warped.value_or(image).compositedOver(Image::constant({0, 0, 0, 1})).cropped(E);
}

} // namespace

namespace TransitionRenderer {

// ---------------------------------------------------------------- laser show

Image renderLaserShow(const Image& from, const Image& to, std::int64_t frames, double p, const Rect& E)
{
    // Darkness and haze follow e, the beams follow b inside it, and q swells the show around p =
    // 0.46. Each stage works on the picture the last one produced: dim, haze, left fan, right fan,
    // flash.
    const double W = E.width, m = std::min(W, E.height);
    // The room darkens up to p = 0.15 and brightens again from 0.85, so both ends show the plain
    // picture.
    const double e = smooth(p / 0.15) * (1 - smooth((p - 0.85) / (1 - 0.85)));
    // The beams come on between 0.06 and 0.20 and go out between 0.74 and 0.92, which keeps them
    // within the dark stretch set by e.
    const double b = smooth((p - 0.06) / 0.14) * (1 - smooth((p - 0.74) / (0.92 - 0.74)));
    // A bell curve with its peak of 1 at p = 0.46. At p = 0.57, one width of 0.11 away, it has
    // dropped to exp(-1), about 0.37.
    const double q = std::exp(-std::pow((p - 0.46) / 0.11, 2));
    // Time counted in frames, so that the beams sway at the same pace whatever the transition's
    // length: with 29 frames, p = 0.5 gives t = 15.
    const double t = p * double(frames + 1);
    const Point left{E.minX() + 0.3 * W, E.minY() + 0.01 * m}, right{E.minX() + 0.7 * W, E.minY() + 0.01 * m};
    const Vec4 leftColour{0.12f, 1.0f, 0.22f, 0}, rightColour{1.0f, 0.06f, 0.04f, 0};

    // The pictures change over in one step at p = 0.5. The step is covered by the dimming, which
    // is at its full 3 there, and by the flash at the end, which peaks at the same moment.
    Image picture = ravelmoss::exposureAdjust(p < 0.5 ? from : to, -3 * e);
    const double h = (q * 0.25 + 0.8) * e;
    // The kernel is applied over the picture's own rectangle, which an empty or unbounded image
    // does not have. In that case, or when the kernel fails, the picture goes on without haze.
    if (h > 0 && !picture.isEmpty() && !picture.extent().isInfinite()) {
        const Rect r = picture.extent().rect();
        if (auto hazy = smokeFillKernel.apply(
                r, {picture, Vec4{f(h), f(t), f(std::min(r.width, r.height)), f(b)}, Vec4{0.14f, 0.05f, 0.22f, 0},
                    Vec4{f(left.x), f(left.y), f(right.x), f(right.y)}, leftColour, rightColour}))
            picture = *hazy;
    }
    // Leaving here also skips the flash, which loses nothing: b is 0 up to p = 0.06 and from 0.92,
    // and at that distance from 0.5 the flash is practically zero.
    if (!(b > 0))
        return picture.cropped(E);
    // Passed to the fan kernel as a whole number: 4 when q is near 0 and 14 at the peak.
    const double n = std::clamp(std::round(q * 10) + 4, 1.0, 24.0);
    const double omega = q * 0.32 + 0.1, A = q * 0.15 + 0.5, spread = q * 0.75 + 0.55;
    const double k = (q * 0.8 + 0.9) * b;
    // The second fan is drawn onto the result of the first. The phase of 2.1 keeps the two from
    // swaying in step.
    for (auto [at, phase, colour] : {std::tuple{left, 0.0, leftColour}, std::tuple{right, 2.1, rightColour}}) {
        if (!(k > 0) || picture.isEmpty() || picture.extent().isInfinite())
            break;
        const Rect r = picture.extent().rect();
        const double side = std::min(r.width, r.height);
        // The fan points straight up, pi / 2, and swings by A to either side. The fourth value of
        // that vector is half of the angle's change per frame, taking omega as steady, which gives
        // the kernel a half-frame sweep. Lines are 0.0016 of the short side wide, 1.7 pixels at
        // 1080, but at least 0.8 so they do not vanish in small previews.
        if (auto fan = laserFanKernel.apply(
                r, {picture, Vec4{f(at.x), f(at.y), f(std::hypot(r.width, r.height)), f(std::max(side * 0.0016, 0.8))},
                    Vec4{f(pi / 2 + A * std::sin(omega * t + phase)), f(spread + 0.15 * std::sin(0.07 * t + phase)),
                         f(n), f(A * omega * std::cos(omega * t + phase) * 0.5)},
                    colour, Vec4{f(k), f(t), f(side), 0}}))
            picture = *fan;
    }
    // Reaches an opacity of 0.65 at p = 0.5 and is down to 0.24 at 0.48 and 0.52.
    const double flash = 0.65 * std::exp(-std::pow((p - 0.5) / 0.02, 2));
    return withAlpha(Image::constant({0.95f, 1.0f, 0.97f, 1}).cropped(E), flash).compositedOver(picture).cropped(E);
}

// ---------------------------------------------------------------- split flap

SplitFlapSettings splitFlapSettings(double p, std::int64_t frames, const Rect& E)
{
    // The grid starts from a tenth of the short side. For 1920 by 1080 that is 108, giving
    // round(17.8) = 18 columns and round(1080 / 145.8) = 7 rows. The count is rounded and
    // renderSplitFlap divides the frame by it, so cells fill the frame exactly.
    const double W = E.width, H = E.height, side = std::min(W, H) / 10;
    const double step = 1 / double(frames + 1);
    SplitFlapSettings s;
    s.columns = std::max(std::round(W / side), 1.0);
    s.rows = std::max(std::round(H / (1.35 * side)), 1.0);
    // A flap should last at least 2.5 frames to be seen turning, and the flaps share 0.72 of the
    // progress. With 29 frames, 2.5 steps are 0.083, so 0.72 / 0.083 = 8.6 gives 8 flaps of 0.09
    // each.
    s.steps = std::clamp(std::floor(0.72 / (2.5 * step)), 2.0, 24.0);
    s.flap = std::max(2.5 * step, 0.72 / s.steps);
    // Half a frame's progress as a fraction of one flap: in the same example 0.0167 / 0.09 =
    // 0.185.
    s.shutter = 0.5 * step / s.flap;
    // Negative until p = 0.1, while the board is still fading in through shown.
    s.clock = p - 0.1;
    s.shown = smooth(p / 0.1) * (1 - smooth((p - 0.9) / 0.1));
    s.seed = 21;
    return s;
}

// Works over the outgoing picture's rectangle. An empty or unbounded picture, or a failing kernel,
// gives the outgoing picture back, and the caller does the cropping to the frame.
Image renderSplitFlap(const Image& from, const Image& to, const SplitFlapSettings& s)
{
    const image::Extent& e = from.extent();
    if (e.isEmpty() || e.isInfinite())
        return from;
    const Rect frame = e.rect();
    const GlyphAtlas& atlas = capitalsAtlas();
    // Without an atlas picture a rectangle of one pixel is used, so the region and the height
    // given to the kernel are never zero.
    const Rect atlasRect = atlas.picture.isEmpty() ? Rect{0, 0, 1, 1} : atlas.picture.extent().rect();
    // The lower limits on flap and steps protect the kernel from settings made by hand. The region
    // callback asks for the whole atlas, argument 2, because a cell may show a letter from
    // anywhere in it, and for the whole frame of both pictures.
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
    // One pixel per monitor in the order of the list, which videoWallStates fills row by row. The
    // fourth float is always 1.
    std::vector<std::array<float, 4>> entries;
    for (const auto& m : monitors) entries.push_back({f(m.content), f(m.roll), f(m.snow), 1});
    return floatTable(entries);
}

// The extent must have a height above zero, since the aspect divides by it; renderVideoWall
// returns early for an empty one.
WallLayout videoWallLayout(const Rect& extent)
{
    const double aspect = extent.width / extent.height;
    WallLayout layout;
    layout.rows = aspect >= 1 ? 3 : 5;
    // The factor 0.75 makes the monitors roughly 4 to 3. A frame of 1920 by 1080 gets round(1.78 *
    // 3 * 0.75) = 4 columns in 3 rows; an upright 1080 by 1920 gets 2 columns in 5 rows.
    layout.columns = std::max(int(std::round(aspect * layout.rows * 0.75)), 2);
    return layout;
}

// Works out each monitor's state from p alone. A monitor waits at content 0, switches to 1 at its
// own start time, and all switch to 2 together at p = 0.68. After each switch the picture rolls
// and snows for a short while.
std::vector<WallMonitor> videoWallStates(std::int64_t frame, std::int64_t frames, double p, const WallLayout& layout)
{
    const int count = layout.rows * layout.columns;
    // The disturbance lasts 2.5 frames or 0.04 of the progress, whichever is longer, so it stays
    // visible in short transitions. With 29 frames it is 0.083.
    const double dur = std::max(2.5 / double(frames + 1), 0.04);
    std::vector<WallMonitor> monitors(static_cast<std::size_t>(count));
    for (int r = 0; r < layout.rows; ++r) {
        for (int c = 0; c < layout.columns; ++c) {
            // The switching order snakes through the wall: even rows run left to right and odd
            // rows back. With 4 columns, row 1 has the numbers 7, 6, 5, 4 from left to right. The
            // list index stays plain row by row.
            const int s = r * layout.columns + (r % 2 == 0 ? c : layout.columns - 1 - c);
            WallMonitor& m = monitors[std::size_t(r * layout.columns + c)];
            // The starts spread from 0.16 for the first monitor to 0.58 for the last. The max
            // keeps a single monitor from dividing by zero. From p = 0.68 the shared start
            // restarts the disturbance on all of them.
            const double start = p < 0.68 ? 0.16 + 0.42 * s / double(std::max(count - 1, 1)) : 0.68;
            if (p < start)
                continue;
            m.content = p < 0.68 ? 1 : 2;
            const double x = (p - start) / dur;
            if (x < 1) {
                // Seeded with the frame and the monitor, so the jitter differs from frame to frame
                // but a frame rendered twice comes out the same.
                const double u = seededRandoms(std::uint64_t(frame), std::uint64_t(s));
                m.roll = 0.7 * (1 - x) * (1 - x) + 0.05 * u;
                // The snow ends at x = 1 / 1.4, about 0.71, before the roll has settled at x = 1.
                // The joint switch at 0.68 starts with 0.25 of snow instead of 0.85.
                m.snow = (p < 0.68 ? 0.85 : 0.25) * std::max(1 - 1.4 * x, 0.0);
            }
        }
    }
    return monitors;
}

// The number of monitors comes from the extent and their size from the outgoing picture's own
// rectangle, which is also where the kernel runs. The result is cropped to the extent afterwards.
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
    // The wall appears by p = 0.1 and dissolves from 0.86 to 1, so the first and last frames are
    // free of it.
    const double wall = smooth(p / 0.1) * (1 - smooth((p - 0.86) / 0.14));
    const double tableWidth = double(monitors.size());
    // Any output pixel may need any entry of the table and any part of the pictures, so the region
    // callback asks for the whole of each. The table is argument 2 and one pixel high.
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
    // The blur runs along pi / 2, the direction of the slide's vertical travel, and is cut back to
    // the moved slide so it does not smear past the edge. A blur of one pixel or less is left out,
    // and an empty blur result falls back to the sharp slide.
    const Image moved = image.transformed(AffineTransform::translation(0, offset));
    if (!(blur > 1))
        return moved;
    const Image blurred = image::motionBlur(moved, float(blur), float(pi / 2));
    return (blurred.isEmpty() ? moved : blurred).cropped(moved.extent().isInfinite() ? Rect{} : moved.extent().rect());
}

// The outgoing slide drops out of the gate up to p = 0.3, bare lamp light shows until 0.42, and
// the incoming slide falls in from above until 0.6, rattles and then comes into focus. The lamp
// envelope scales the light, the mount and the keystone, so with the lamp at 0 the slide is shown
// as it is.
Image renderSlideProjector(const Image& from, const Image& to, double p, const Rect& E)
{
    if (E.isEmpty() || !E.isFinite())
        return Image();
    const double W = E.width, H = E.height, M = std::min(W, H);
    auto step = [p](double a, double b) { return smooth((p - a) / (b - a)); };
    const double lamp = step(0, 0.1) * (1 - step(0.88, 1));
    const Point centre{E.midX(), E.midY()};

    // Plain white stays in place when the gradient cannot be made, so the light merely loses its
    // warm falloff.
    Image gradient = Image::constant({1, 1, 1, 1});
    if (auto g = image::radialGradient({centre.x, centre.y, 0, 0}, float(0.08 * M), float(0.6 * std::hypot(W, H)),
                                       image::colorFromSRGB(1.0, 0.97, 0.9), image::colorFromSRGB(0.66, 0.55, 0.40)))
        gradient = *g;
    gradient = gradient.cropped(E);
    // The dust lies still in the gate: drawn once per frame size.
    const Image dust = TransitionRenderer::cachedPropImage("slide dust", E, [&] {
        // Fourteen specks at places fixed by the seeds. The drawing depends on the frame rectangle
        // only, which is why it can be cached under that rectangle.
        return drawnMask(E, [&](draw::BitmapContext& c) {
            for (std::uint64_t i = 0; i < 14; ++i) {
                const double side = M * (0.004 + 0.012 * seededRandoms(61, i));
                c.fillEllipse({E.minX() + W * seededRandoms(62, i), E.minY() + H * seededRandoms(63, i), side, side});
            }
        });
    });
    const Image weakDust = scaleRGB(transitions::softened(dust.clampedToExtent(), 0.003 * M).cropped(E), 0.6);
    // Where the dust mask is white the light turns dark brown, but only to 60 percent because of
    // the scaling above.
    const Image L = ravelmoss::blendWithMask(Image::constant(image::colorFromSRGB(0.35, 0.30, 0.24)).cropped(E),
                                             gradient, weakDust);
    // The gate is empty here. At p = 0.3 the old slide is already 1.05 frame heights down, so
    // nothing jumps when it is dropped.
    if (p >= 0.3 && p < 0.42)
        return keystoned(L, lamp, M, E);

    // Turns the lamp picture L into a factor for the slide: 0.6 lamp L + 1 - 0.45 lamp. With the
    // lamp at 1, white light gives 1.15 and a value of 0.5 gives 0.85; with the lamp at 0 the
    // factor is 1 and the slide keeps its colours.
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
        // Squaring the eased value makes the slide start slowly and fall faster: halfway, at s =
        // 0.5, it is 0.26 heights down. The blur grows with s alongside it.
        const double s = step(0.1, 0.3);
        offset = -1.05 * H * s * s;
        blur = 0.06 * H * s;
    } else {
        // The new slide arrives out of focus and sharpens between 0.66 and 0.76. The softening
        // starts at 0.014 of the short side, 15 pixels at 1080, and is skipped once it is 0.3
        // pixels or less.
        const double sigma = (1 - step(0.66, 0.76)) * 0.014 * M;
        slide = sigma > 0.3 ? transitions::softened(to.clampedToExtent(), sigma).cropped(E) : to;
        if (p < 0.6) {
            // The mirror image of the departure: the slide brakes as it lands, and both offset and
            // blur reach 0 at p = 0.6.
            const double s = step(0.42, 0.6);
            offset = 1.05 * H * (1 - s) * (1 - s);
            blur = 0.06 * H * (1 - s);
        } else {
            // A damped rattle after landing. It starts at sin(0) = 0, so it joins the fall without
            // a jump. About 0.026 later it is at its first dip, some 0.019 of the height or 20
            // pixels at 1080, and by p = 1 it has died away.
            const double t = p - 0.6;
            offset = -0.03 * H * std::sin(60 * t) * std::exp(-18 * t);
        }
    }
    const Image lit = multiplyBlend(slide, light);
    // Outside the window mask the slide turns black, which makes the mount. The border scales with
    // the lamp, so at both ends it has no width.
    const Image mount = ravelmoss::blendWithMask(lit, Image::constant({0, 0, 0, 1}).cropped(E),
                                                 slideWindowMask(E, E, 0.012 * M * lamp, M, lamp));
    // The lamp light lies under the moving slide and shows in the gap it leaves. The keystone
    // comes last because it bends light and slide together.
    return keystoned(moveSlide(mount, offset, blur).compositedOver(L).cropped(E), lamp, M, E);
}

// ---------------------------------------------------------------- instant photo

namespace {

// A hand-drawn stroke through the points: smooth quadratic pieces through
// their midpoints, the width changing every fourth piece.
void smoothPen(draw::BitmapContext& c, const std::vector<Point>& points, std::uint64_t seed, double width)
{
    // Consecutive pieces meet at the midpoint of two points with the same direction there, so the
    // line has no corners. Fewer than three points draw nothing, and the stroke begins and ends
    // half a segment inside the list. The round caps cover the steps where the width changes, at j
    // = 4, 8 and so on.
    c.setLineCap(draw::LineCap::round);
    c.setLineJoin(draw::LineJoin::round);
    for (std::size_t j = 1; j + 1 < points.size(); ++j) {
        c.setLineWidth(width * (0.75 + 0.5 * seededRandoms(seed, j / 4)));
        const Point a = points[j - 1], b = points[j], e = points[j + 1];
        draw::Path piece;
        piece.moveTo({(a.x + b.x) / 2, (a.y + b.y) / 2});
        piece.quadTo(b, {(b.x + e.x) / 2, (b.y + e.y) / 2});
        c.strokePath(piece);
    }
}

void drawInstantPhotoFrame(draw::BitmapContext& c, std::uint64_t seed, const Rect& card, const Rect& window)
{
    // This drawing is multiplied onto the print, so white means unchanged and only the lines leave
    // a mark.
    c.setFillColor({1, 1, 1, 1});
    c.fillRect(card);
    c.setStrokeColor(draw::Color::grey(0.55, 0.5));
    c.setLineWidth(std::max(0.004 * card.width, 1.0));
    // Only the left and top sides of the window get the grey line.
    draw::Path edge;
    edge.moveTo({window.minX(), window.minY()});
    edge.lineTo({window.minX(), window.maxY()});
    edge.lineTo({window.maxX(), window.maxY()});
    c.strokePath(edge);

    // Writing height and position come from the margin b under the window. With a window of 670
    // pixels, b is 187 and h is 24.
    const double b = window.minY() - card.minY(), h = 0.13 * b;
    const double x0 = card.minX() + 0.1 * card.width, y0 = card.minY() + 0.42 * b;
    const auto words = instantPhotoMarks(seed, x0, y0, 0.6 * card.width, h);
    c.setStrokeColor({0.12, 0.17, 0.48, 0.85});
    // A word of fewer than three points has no piece for smoothPen to draw. Each word gets its own
    // seed so that the pen pressure differs.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i].size() >= 3)
            smoothPen(c, words[i], seed + i, std::max(0.13 * h, 1.0));
    // The right end of the writing, or its start when there are no words or the last is empty.
    // Underline and heart hang on it.
    const double X = words.empty() || words.back().empty() ? x0 : words.back().back().x;
    std::vector<Point> underline;
    // Runs from 0.3 h before the writing to 0.3 h past its end and sinks from 0.9 h to 1.15 h
    // below the base line, bending downwards through t squared.
    for (int k = 0; k <= 12; ++k) {
        const double t = k / 12.0;
        underline.push_back({x0 - 0.3 * h + t * (X - x0 + 0.6 * h), y0 - h * (0.9 + 0.25 * t * t)});
    }
    smoothPen(c, underline, seed + 50, std::max(0.12 * h, 1.0));
    // Follows the writing, but its centre stays 1.5 h inside the card's right edge. The outline
    // reaches 16 * 0.055 h = 0.88 h to each side, so it still fits on the card.
    const Point heart{std::min(card.maxX() - 1.5 * h, X + 1.6 * h), y0 + 0.4 * h};
    const double e = 0.055 * h;
    std::vector<Point> outline;
    // The well-known heart curve in sines and cosines, with 41 points so that the last one repeats
    // the first.
    for (int k = 0; k <= 40; ++k) {
        const double th = 2 * pi * k / 40;
        outline.push_back({heart.x + 16 * e * std::pow(std::sin(th), 3),
                           heart.y + e * (13 * std::cos(th) - 5 * std::cos(2 * th) - 2 * std::cos(3 * th) - std::cos(4 * th))});
    }
    smoothPen(c, outline, seed + 60, std::max(0.12 * h, 1.0));
    c.setStrokeColor(draw::Color::grey(0.7, 0.35));
    c.setLineWidth(std::max(0.003 * card.width, 1.0));
    // A bent corner at the lower left, from the left edge at 0.13 of the height to the bottom edge
    // at 0.16 of the width.
    draw::Path crease;
    crease.moveTo({card.minX(), card.minY() + 0.13 * card.height});
    crease.cubicTo({card.minX() + 0.05 * card.width, card.minY() + 0.08 * card.height},
                   {card.minX() + 0.11 * card.width, card.minY() + 0.03 * card.height},
                   {card.minX() + 0.16 * card.width, card.minY()});
    c.strokePath(crease);
}

void drawInstantPhotoSheen(draw::BitmapContext& c, const Rect& window)
{
    // The clip must not outlast this function, hence the saved state and its restoring at the end.
    c.saveState();
    c.clipToRect(window);
    // The sheen is screened onto the print, so black adds nothing and the grey of 0.15 makes a
    // faint diagonal band from the top left to the bottom right.
    c.drawLinearGradient({{draw::Color::grey(0), draw::Color::grey(0.15), draw::Color::grey(0)}, {0.3, 0.45, 0.62}},
                         {window.minX(), window.maxY()}, {window.maxX(), window.minY()});
    const Point centre{window.minX() + 0.14 * window.width, window.minY() + 0.2 * window.height};
    c.setLineWidth(std::max(0.07 * window.width * 0.035, 0.6));
    for (std::uint64_t i = 1; i <= 12; ++i) {
        const double t = double(i) / 12, radius = 0.07 * window.width * t;
        c.setStrokeColor(draw::Color::grey(0.16 * (1 - 0.6 * t)));
        for (int arc = 0; arc < 3; ++arc) {
            // Three arcs of 1.6 radians start roughly a third of a turn apart, 2.1, each shifted
            // by its own random amount. That leaves irregular gaps in the ring.
            const double a = 2.1 * arc + 0.8 * seededRandoms(i, std::uint64_t(arc));
            draw::Path ring;
            // The path is transformed and not the context, so the ring becomes a tilted oval while
            // the line keeps an even width.
            ring.addArc({0, 0}, radius, a, a + 1.6, false);
            const AffineTransform frame = AffineTransform::scale(1, 1.35)
                                              .then(AffineTransform::rotation(0.5))
                                              .then(AffineTransform::translation(centre.x, centre.y));
            c.strokePath(ring.transformed(frame));
        }
    }
    c.restoreState();
}

} // namespace

// A flash covers the cut to a darkened scene with a photo card, the picture develops on the card,
// and the camera then moves into the card's window until the picture fills the frame. The card is
// composed in its own coordinates with its corner at the origin, and T places it in the frame.
Image renderInstantPhoto(const Image& from, const Image& to, double p, const Rect& E)
{
    if (E.isEmpty() || !E.isFinite())
        return Image();
    const double W = E.width, H = E.height, M = std::min(W, H), N = std::max(W, H);
    auto step = [p](double a, double b) { return smooth((p - a) / (b - a)); };
    // Exactly 1 at p = 0.05, where the function changes from the plain outgoing picture to the
    // card scene, so the opaque flash hides that cut. At 0.08 it is down to 0.37.
    const double flash = std::exp(-std::pow((p - 0.05) / 0.03, 2));
    const Image flashImage = withAlpha(Image::constant(image::colorFromSRGB(1.0, 0.99, 0.96)).cropped(E), flash);
    if (p < 0.05)
        return flashImage.compositedOver(from).cropped(E);

    // Three overlapping stages: a settles the card, d develops the picture, z moves in. The
    // development is over at 0.45, before the move starts at 0.48.
    const double a = step(0.05, 0.22), d = step(0.08, 0.45), z = step(0.48, 0.80);
    const float fade = float(1 - step(0.6, 0.8));
    // The window is a square of side s and the card is built around it. With a short side of 1080,
    // s is 670 and the card 746 by 907.
    const double s = 0.62 * M;
    const Rect card{0, 0, 1.114 * s, 1.354 * s};
    const Rect window{0.057 * s, 0.279 * s, s, s};
    const Point cardCentre{card.midX(), card.midY()}, windowCentre{window.midX(), window.midY()};
    // The point of the card that sits in the middle of the frame: the card's centre before the
    // move, the window's centre after it.
    const Point F{cardCentre.x + z * (windowCentre.x - cardCentre.x), cardCentre.y + z * (windowCentre.y - cardCentre.y)};
    // Raising the ratio to the power z gives an even zoom. At the end the window's side s has
    // grown to N, the longer side of the frame, so the square window covers it: 1920 / 670 = 2.87.
    const double g = (1 + 0.07 * (1 - a)) * std::pow(N / s, z);
    const double theta = -(0.06 + 0.05 * (1 - a)) * (1 - z);
    // Applied left to right: F goes to the origin, then scale and turn act about it, then it moves
    // to the middle of the frame. Another order would make the card swing around its corner.
    const AffineTransform T = AffineTransform::translation(-F.x, -F.y)
                                  .then(AffineTransform::scale(g, g))
                                  .then(AffineTransform::rotation(theta))
                                  .then(AffineTransform::translation(E.midX(), E.midY()));
    // The starting placement: the picture's short side fits the square window, centred, and the
    // longer side is cut off by the window.
    const AffineTransform Q0 = AffineTransform::translation(-E.midX(), -E.midY())
                                   .then(AffineTransform::scale(s / M, s / M))
                                   .then(AffineTransform::translation(windowCentre.x, windowCentre.y));
    // The inverse of T is where the picture must lie on the card for T to bring it back to its own
    // pixels. Blending Q from Q0 to that inverse makes T after Q the identity at z = 1, so the
    // photo ends as the unscaled incoming picture.
    const AffineTransform inverse = T.inverted().value_or(Q0);
    auto lerp = [z](double x, double y) { return x + z * (y - x); };
    const AffineTransform Q{lerp(Q0.a, inverse.a), lerp(Q0.b, inverse.b),   lerp(Q0.c, inverse.c),
                            lerp(Q0.d, inverse.d), lerp(Q0.tx, inverse.tx), lerp(Q0.ty, inverse.ty)};

    // The undeveloped picture is grey, darker and flat. At d = 1 the settings are 1, 0 and 1,
    // which leave its colours alone.
    const Image developed = image::colorControls(to, std::pow(d, 1.5), -0.1 * (1 - d), 0.45 + 0.55 * d);
    const Image fog = withAlpha(Image::constant(image::colorFromSRGB(0.2, 0.28, 0.27)).cropped(E),
                                0.97 * std::pow(1 - d, 0.8));
    // The edge pixels are extended before the placement so that the window is filled wherever Q
    // puts the picture's border.
    const Image picture = fog.compositedOver(developed).cropped(E).clampedToExtent().transformed(Q).cropped(window);
    const Image print = picture.compositedOver(Image::constant(image::colorFromSRGB(0.94, 0.93, 0.89)).cropped(card));

    Image finished = print;
    // The card's textures fade between 0.6 and 0.8, the moment the move ends, so sheen, writing
    // and grain do not lie on the final picture. After that they are not built at all.
    if (fade > 0) {
        // The card's layers are the same on every frame: drawn once per size.
        const Image sheen = TransitionRenderer::cachedPropImage("instant photo sheen", card, [&] {
            return drawnImage(card, [&](draw::BitmapContext& c) { drawInstantPhotoSheen(c, window); });
        });
        const Image writing = TransitionRenderer::cachedPropImage("instant photo frame", card, [&] {
            return drawnImage(card, [&](draw::BitmapContext& c) { drawInstantPhotoFrame(c, 7, card, window); });
        });
        const Image stain = TransitionRenderer::cachedPropImage("instant photo card", card, [&] { return instantPhotoCardImage(card, card); });
        Image textured = screenBlend(sheen, print, 1);
        textured = multiplyBlend(textured, writing);
        textured = multiplyBlend(textured, transitions::softened(stain.clampedToExtent(), 0.0025 * s).cropped(card));
        // Weakens the noise to 0.94 + 0.06 times its value, so multiplying darkens a pixel by at
        // most 6 percent for noise between 0 and 1.
        image::ColorMatrixVectors grain;
        grain.r = {0.06, 0, 0, 0};
        grain.g = {0, 0.06, 0, 0};
        grain.b = {0, 0, 0.06, 0};
        grain.bias = {0.94, 0.94, 0.94, 0};
        textured = multiplyBlend(textured, image::colorMatrix(noiseImage(11, true, std::max(s / 400, 1.0), 1).cropped(card), grain));
        finished = fade >= 1 ? textured : withAlpha(textured, fade).compositedOver(print);
    }
    const Image placed = finished.transformed(T);
    const Image background =
        ravelmoss::exposureAdjust(transitions::softened(from.clampedToExtent(), 0.02 * M).cropped(E), -1.6);
    // The offset is added after T, so the shadow falls to the lower right of the frame whatever
    // the card's tilt. Its softness shrinks to nothing as the camera moves in.
    const Image shadow = transitions::softened(
        withAlpha(Image::constant({0, 0, 0, 1}).cropped(card), 0.55)
            .transformed(T.then(AffineTransform::translation(0.012 * M, -0.018 * M))),
        (1 - z) * 0.012 * M);
    const Image scene = placed.compositedOver(shadow.compositedOver(background)).cropped(E);
    return flashImage.compositedOver(scene).cropped(E);
}

// ---------------------------------------------------------------- windscreen wiper

std::vector<WiperRunner> wiperRunners(double t, const Rect& E)
{
    // A runner is a drop that slides down in up to four short slips with rests between them. The
    // places are worked out afresh from t and fixed seeds, so a drop keeps its track without
    // anything being stored between frames.
    std::vector<WiperRunner> runners;
    for (std::uint64_t i = 0; i < 8; ++i) {
        const double s0 = 0.15 + 0.5 * seededRandoms(29, i);
        // A drop that has not started is left out, so the list holds from none to eight entries.
        if (!(s0 < t))
            continue;
        WiperRunner r;
        r.x = E.minX() + (0.05 + 0.9 * seededRandoms(31, i)) * E.width;
        r.top = E.minY() + (0.6 + 0.35 * seededRandoms(37, i)) * E.height;
        double start = s0, fallen = 0;
        for (std::uint64_t j = 0; j < 4; ++j) {
            // Each slip begins 0.08 or a little more after the last one began and takes 0.035, so
            // the drop rests in between. A slip that is still to come adds smooth(0) = 0.
            if (j > 0)
                start += 0.08 + 0.1 * seededRandoms(43, 4 * i + j - 1);
            const double a = std::clamp((t - start) / 0.035, 0.0, 1.0);
            fallen += smooth(a) * (0.06 + 0.14 * seededRandoms(41, 4 * i + j));
        }
        // The head is the lower end, since y points up; the track reaches from top down to it.
        r.head = r.top - E.height * fallen;
        runners.push_back(r);
    }
    return runners;
}

// Beads are first computed on a small grid with one pixel per cell, merged there, and then drawn
// by the glass kernel over the frame. If one of the three kernels is missing or fails, the outside
// picture is returned unchanged.
Image renderWindscreenRain(const Image& outside, const Image& blurred, const Image& swept, const Wiper& wiper)
{
    const image::Extent& e = outside.extent();
    if (e.isEmpty() || e.isInfinite() || !rainBeadsKernel.available() || !rainMergeKernel.available() ||
        !rainGlassKernel.available())
        return outside;
    const Rect frame = e.rect();
    const double scale = std::min(frame.width, frame.height), cell = 0.055 * scale;
    // The seed is reduced to below 97 so that it keeps its precision as a float. The same vector
    // must go to the bead and the glass kernel, or they would disagree about where the cells lie.
    const Vec4 rain{f(wiper.rain), f(std::fmod(wiper.seed, 97.0)), f(cell), 0};
    // Converts pixels to cells with a margin. For 1920 by 1080 the cell is 59.4, so with a margin
    // of 8 the grid is 33 + 1 + 16 = 50 cells wide and 19 + 1 + 16 = 36 high. The extra 1 covers a
    // rectangle that starts within a cell.
    auto cellsOf = [cell](const Rect& r, double margin) {
        return Rect{std::floor(r.minX() / cell) - margin, std::floor(r.minY() / cell) - margin,
                    std::ceil(r.width / cell) + 1 + 2 * margin, std::ceil(r.height / cell) + 1 + 2 * margin};
    };
    const Rect cells = cellsOf(frame, 8);
    auto beads = rainBeadsKernel.apply(cells, {rain});
    if (!beads)
        return outside;
    Image merged = *beads;
    // Each pass feeds on the result of the one before and reads up to four cells around. A pass
    // that fails is skipped and the beads stay as they were.
    for (int pass = 0; pass < 3; ++pass)
        if (auto next = rainMergeKernel.apply(cells, {merged}, [](int, const Rect& r) { return r.insetBy(-4, -4); }))
            merged = *next;
    std::vector<image::KernelArgument> arguments{outside.clampedToExtent(),
                                                 blurred.clampedToExtent(),
                                                 swept.clampedToExtent(),
                                                 merged,
                                                 Vec4{f(wiper.pivot.x), f(wiper.pivot.y), f(wiper.angle), f(scale)},
                                                 rain,
                                                 vec(frame)};
    // Always pushes eight vectors to match the kernel's signature. A missing runner is put far
    // below the frame, where it touches nothing.
    for (std::size_t i = 0; i < 8; ++i)
        arguments.push_back(i < wiper.runners.size()
                                ? Vec4{f(wiper.runners[i].x), f(wiper.runners[i].head), f(wiper.runners[i].top), 0}
                                : Vec4{0, -1000000, -1000000, 0});
    // What each input must supply for an output area: the two outside pictures are bent by the
    // drops and need a border of 0.06 of the short side, 65 pixels at 1080; the beads are
    // addressed in cells and not pixels; the swept picture is read in place.
    auto out = rainGlassKernel.apply(frame, arguments, [scale, cellsOf](int index, const Rect& r) {
        switch (index) {
        case 0:
        case 1: return r.insetBy(-0.06 * scale, -0.06 * scale);
        case 3: return cellsOf(r, 4);
        default: return r;
        }
    });
    return out.value_or(outside);
}

// ---------------------------------------------------------------- contact sheet

namespace {


Rect scaledAbout(const Rect& r, double k)
{
    return {r.midX() - k * r.width / 2, r.midY() - k * r.height / 2, k * r.width, k * r.height};
}

// The view rectangle shown filling the frame.
AffineTransform viewing(const Rect& view, const Rect& E)
{
    return AffineTransform::translation(-view.minX(), -view.minY())
        .then(AffineTransform::scale(E.width / view.width, E.height / view.height))
        .then(AffineTransform::translation(E.minX(), E.minY()));
}

// Rectangles that merely touch along an edge do not count as meeting.
bool meets(const Rect& a, const Rect& b)
{
    return a.maxX() > b.minX() && b.maxX() > a.minX() && a.maxY() > b.minY() && b.maxY() > a.minY();
}

// Without a common area this gives the empty rectangle, never one with a negative size, so callers
// can test it with isEmpty.
Rect intersection(const Rect& a, const Rect& b)
{
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (!(x1 > x0 && y1 > y0))
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Takes the colour out, raises the contrast and then lowers green slightly and blue more, which
// leaves a warm grey.
Image contactPrintLook(const Image& picture)
{
    image::ColorMatrixVectors warm;
    warm.g = {0, 0.985, 0, 0};
    warm.b = {0, 0, 0.95, 0};
    return image::colorMatrix(image::colorControls(picture, 0, -0.02, 1.15), warm);
}

// The sheet of film strips in its own coordinates, in which row 0 lies centred on the frame.
// Columns 2 and 3 of that row hold the outgoing and the incoming picture, and the camera and the
// loupe look at the same sheet through different transforms. It is built by listing its members in
// order, so their order matters.
struct ContactSheet {
    Rect E;
    double cw, ch, pitch;
    Image fromPrint, toPrint;

    // The 2.5 puts the gap between columns 2 and 3 in the middle. For a width of 1920 the pitch is
    // 305, so their centres lie 153 to the left and right of it.
    Rect frameRect(int c) const
    {
        return {E.midX() + pitch * (c - 2.5) - cw / 2, E.midY() - ch / 2, cw, ch};
    }
    // The strip is 1.44 frames high: the frame and a rail of 0.22 on either side, the same value
    // as rail in render. Two extra pitches at each end keep the ends of shifted strips out of
    // view.
    Rect band() const { return {E.minX() - 2 * pitch, E.midY() - 0.72 * ch, E.width + 4 * pitch, 1.44 * ch}; }
    // Row 0 stays exactly straight because the camera begins and ends on its pictures. Other rows
    // are tilted by up to 0.007 radians and shifted by up to 0.15 of a frame. They lie 1.58 frame
    // heights apart, more than the strip's 1.44, so a gap shows between them.
    AffineTransform rowT(int r) const
    {
        if (r == 0)
            return {};
        const double u = seededRandoms(77, std::uint64_t(std::int64_t(r)));
        const double v = seededRandoms(78, std::uint64_t(std::int64_t(r)));
        return AffineTransform::translation(-E.midX(), -E.midY())
            .then(AffineTransform::rotation(0.014 * (v - 0.5)))
            .then(AffineTransform::translation(E.midX() + 0.3 * cw * (u - 0.5), E.midY() + 1.58 * ch * r));
    }
    // The picture a frame shows, over the extent.
    Image look(int r, int c) const
    {
        // Numbers the frames through all rows, eight to a row. Frames before number 3 show the
        // outgoing print and the rest the incoming one.
        const int n = c - 8 * r;
        const Image& print = n < 3 ? fromPrint : toPrint;
        // These two are seen full size at the ends of the move, so they get no random variation.
        if (r == 0 && (c == 2 || c == 3))
            return print;
        // The 500 keeps the seed positive: over the rows and columns drawn, n runs from -33 to 38.
        const auto seed = std::uint64_t(std::int64_t(n) + 500);
        auto d = [seed](std::uint64_t k) { return seededRandoms(seed, k); };
        // The enlargement is at least 1.06, which gives 3 percent to spare on each side. The shift
        // is at most 2.5 percent, so the frame's edge stays covered.
        const double k = 1.06 + 0.14 * d(1);
        return ravelmoss::exposureAdjust(print, (d(4) - 0.5) * 0.6)
            .transformed(AffineTransform::translation(-E.midX(), -E.midY())
                             .then(AffineTransform::scale(k, k))
                             .then(AffineTransform::translation(E.midX() + (d(2) - 0.5) * 0.05 * E.width,
                                                                E.midY() + (d(3) - 0.5) * 0.05 * E.height)))
            .cropped(E);
    }
    // Maps the whole frame E onto a cell; followed by the row and camera transforms it takes a
    // picture to its place on the screen.
    AffineTransform into(const Rect& cell) const
    {
        return AffineTransform::translation(-E.minX(), -E.minY())
            .then(AffineTransform::scale(cw / E.width, ch / E.height))
            .then(AffineTransform::translation(cell.minX(), cell.minY()));
    }

    // X takes sheet coordinates to output pixels and K is the output area wanted. The same routine
    // draws the full view and, with a stronger X and a smaller K, the view inside the loupe.
    Image render(const AffineTransform& X, const Rect& K) const
    {
        Image sheet = Image::constant(image::colorFromSRGB(0.018, 0.017, 0.016)).cropped(K);
        // Only strips that reach into K are kept, with their full transform, and both drawing
        // passes below use this list.
        std::vector<std::pair<int, AffineTransform>> strips;
        for (int r = -4; r <= 4; ++r) {
            const AffineTransform full = rowT(r).then(X);
            if (meets(full.apply(band()), K))
                strips.emplace_back(r, full);
        }
        const double rail = 0.22 * ch;
        // The strips with their holes and numbers are drawn in one bitmap, and the pictures are
        // laid over it afterwards as images.
        sheet = drawnClearImage(K, [&](draw::BitmapContext& c) {
                    for (const auto& [r, full] : strips) {
                        c.saveState();
                        c.concatenate(full);
                        c.setFillColor(draw::Color::grey(0.1));
                        c.fillRect(band());
                        c.setFillColor(draw::Color::grey(0.012));
                        draw::Path holes;
                        const double w = pitch * 0.125 * 0.52, h = 0.42 * rail;
                        // Eight holes per frame pitch, from five pitches left of the centre to
                        // five right of it, k = -16 giving -5 and k = 64 giving 5. They are
                        // painted almost black and not cut out.
                        for (int k = -16; k <= 64; ++k) {
                            const double x = E.midX() + pitch * (k / 8.0 - 3);
                            for (double y : {E.midY() + ch / 2 + rail / 2, E.midY() - ch / 2 - rail / 2})
                                holes.addRoundedRect({x - w / 2, y - h / 2, w, h}, w / 4, w / 4);
                        }
                        c.fillPath(holes);
                        c.setFillColor({0.84, 0.82, 0.75, 1});
                        // Without this font the strips simply carry no numbers.
                        if (auto font = draw::Font::withPostScriptName("Helvetica-Bold", std::max(0.11 * ch, 0.01))) {
                            for (int j = 0; j < 8; ++j) {
                                // The numbering goes on from row to row in eights. In row 0 the
                                // slot j = 3 lies under column 2, so the outgoing picture is frame
                                // 24 and the incoming one 25, each followed by its half number
                                // such as 24A.
                                const int n = 21 - 8 * r + j;
                                const double cx = E.midX() + pitch * (j - 3.5);
                                const double y = E.midY() - ch / 2 - 0.95 * rail;
                                for (auto [label, x] : {std::pair{std::to_string(n), cx - pitch / 4},
                                                        std::pair{std::to_string(n) + "A", cx + pitch / 4}}) {
                                    const draw::TextLine line = draw::TextLine::make(draw::AttributedText(label, {*font}));
                                    c.drawTextLine(line, {x - line.width / 2, y});
                                }
                            }
                        }
                        c.restoreState();
                    }
                }).compositedOver(sheet);
        // The pictures come after the strips so that they cover the film base. Cells outside K are
        // passed over, which saves much work when the camera is close.
        for (const auto& [r, full] : strips) {
            for (int c = -1; c <= 6; ++c) {
                const Rect cell = frameRect(c);
                if (!meets(full.apply(cell), K))
                    continue;
                sheet = look(r, c).transformed(into(cell).then(full)).compositedOver(sheet);
            }
        }
        return sheet.cropped(K);
    }
};

std::vector<Point> pencilLoopPoints(const Rect& rect, double w, double h)
{
    // The loop is drawn around a box somewhat larger than the frame: a tenth of its width further
    // out at the sides and 0.17 of its height above and below.
    const Rect r{rect.minX() - 0.1 * w, rect.minY() - 0.17 * h, rect.width + 0.2 * w, rect.height + 0.34 * h};
    std::vector<Point> points;
    // An exponent below 1 pushes the ellipse towards a rounded box: 0.5 becomes 0.73. The sign is
    // handled apart because pow of a negative number with a broken exponent is NaN.
    auto power = [](double v) { return (v < 0 ? -1 : 1) * std::pow(std::abs(v), 0.45); };
    for (int i = 0; i <= 90; ++i) {
        // Goes clockwise from the upper left for 1.14 turns, so the end overlaps the start. Past
        // the full turn the radius grows slightly, and the overlapping end runs outside the start
        // like a line drawn by hand.
        const double s = i / 90.0 * 1.14, theta = 3 * pi / 4 - 2 * pi * s;
        const double wobble = 1 + 0.035 * std::sin(9 * s + 1) + 0.015 * std::sin(23 * s) + 0.12 * std::max(s - 1, 0.0);
        points.push_back({r.midX() + r.width / 2 * wobble * power(std::cos(theta)),
                          r.midY() + r.height / 2 * wobble * power(std::sin(theta))});
    }
    return points;
}

// The loupe's ring, and its glass darkening towards the rim by `shading`.
Image loupeRing(const Rect& rect, double r, Point c, double shading)
{
    return drawnClearImage(rect, [&](draw::BitmapContext& g) {
        g.saveState();
        draw::Path disc;
        disc.addEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
        g.clip(disc);
        // The glass is clear up to 0.82 of the radius and darkens from there to the rim, by 0.45
        // at full shading.
        g.drawRadialGradient({{draw::Color::grey(0, 0), draw::Color::grey(0, 0.45 * shading)}, {0.82, 1}}, c, 0, c, r);
        g.restoreState();
        draw::Path ring;
        ring.addEllipse({c.x - 1.13 * r, c.y - 1.13 * r, 2.26 * r, 2.26 * r});
        // The second ellipse cuts the glass out of the first under the even-odd rule, leaving a
        // ring from r to 1.13 r.
        ring.addEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
        g.setFillColor(draw::Color::grey(0.06));
        g.fillPath(ring, draw::FillRule::evenOdd);
        g.setLineWidth(std::max(0.025 * r, 1.0));
        draw::Path glint;
        glint.addArc(c, 1.10 * r, 0.55 * pi, 1.05 * pi, false);
        g.setStrokeColor(draw::Color::grey(0.5, 0.8));
        g.strokePath(glint);
        g.setStrokeColor(draw::Color::grey(0.22));
        g.strokeEllipse({c.x - 1.02 * r, c.y - 1.02 * r, 2.04 * r, 2.04 * r});
    });
}

} // namespace

// The camera draws back from the outgoing picture's cell over the sheet, a pencil loop marks the
// chosen frame, and a loupe slides over it and grows until its enlarged view is the incoming
// picture. Sheet, loop and loupe are all placed by the view rectangle V and its transform T.
Image renderContactSheet(const Image& from, const Image& to, double p, const Rect& E)
{
    if (E.isEmpty() || !E.isFinite())
        return Image();
    const double W = E.width, H = E.height;
    // A cell is the frame shrunk by 6.6, so a picture fits it without distortion: 291 by 164 for
    // 1920 by 1080.
    ContactSheet sheet{E, W / 6.6, (W / 6.6) * H / W, 1.05 * (W / 6.6), contactPrintLook(from), contactPrintLook(to)};
    const Rect cellA = sheet.frameRect(2), cellB = sheet.frameRect(3);
    // The view is a little tighter than the frame and drifts a tenth of the way towards the chosen
    // cell.
    const Rect Z{E.minX() + 0.05 * W + 0.1 * (cellB.midX() - E.midX()), E.minY() + 0.05 * H, 0.9 * W, 0.9 * H};
    Rect V;
    // Three legs that meet at the same rectangle: E at p = 0.18 and Z at 0.68, where (0.68 - 0.18)
    // * 2 is 1. The last leg is done at 0.97, so the final frames stand still.
    if (p < 0.18)
        V = lerpRect(cellA, E, smooth(p / 0.18));
    else if (p < 0.68)
        V = lerpRect(E, Z, smooth((p - 0.18) * 2));
    else
        V = lerpRect(Z, scaledAbout(cellB, 1.6), smooth((p - 0.68) / 0.29));
    const AffineTransform T = viewing(V, E);
    const double R = 0.864 * std::hypot(sheet.cw, sheet.ch);
    // How much of the loop's 91 points is drawn, growing from p = 0.22 to 0.44 and never fewer
    // than 2.
    const std::int64_t loopCount =
        std::max<std::int64_t>(std::int64_t(smooth((p - 0.22) / 0.22) * 91), 2);
    const auto loop = pencilLoopPoints(cellB, sheet.cw, sheet.ch);

    // The loupe, from 0.46.
    const double m = smooth((p - 0.46) / 0.2);
    // The loupe comes from outside the lower right corner and ends centred on the chosen cell. The
    // sine lifts its path in the middle and is 0 at both ends.
    const Point S{E.maxX() + 1.3 * R, E.minY() - 0.6 * R}, B{cellB.midX(), cellB.midY()};
    const Point C{S.x + m * (B.x - S.x), S.y + m * (B.y - S.y) + 0.3 * R * std::sin(m * pi)};
    const Point P = T.apply(C);
    const double Rs = R * W / V.width;
    // Once the lens, less 2 percent for its soft edge, reaches past the farthest corner, the sheet
    // under it cannot be seen and is not rendered. At the end for 1920 by 1080 the radius is about
    // 1190 and the corner is 1101 away.
    double farthest = 0;
    for (Point corner : {Point{E.minX(), E.minY()}, Point{E.maxX(), E.minY()}, Point{E.minX(), E.maxY()},
                         Point{E.maxX(), E.maxY()}})
        farthest = std::max(farthest, std::hypot(corner.x - P.x, corner.y - P.y));
    const bool covered = p > 0.46 && 0.98 * Rs > farthest;

    Image result = Image::constant({0, 0, 0, 1}).cropped(E);
    if (!covered) {
        result = sheet.render(T, E);
        if (p > 0.22)
            result = greasePencilImage(E, T, loop, loopCount, sheet.cw).compositedOver(result);
        result = result.cropped(E);
        // Up to p = 0.03 the untouched outgoing picture covers its print, then it fades away until
        // 0.13. The transition thus begins in full colour.
        if (p < 0.14)
            result = withAlpha(from.transformed(sheet.into(cellA).then(T)), 1 - smooth((p - 0.03) / 0.1))
                         .compositedOver(result)
                         .cropped(E);
    }
    if (p <= 0.46)
        return result;

    const Rect shadowRect = intersection({P.x - 1.4 * Rs, P.y - 1.5 * Rs, 2.8 * Rs, 2.8 * Rs}, E);
    const Rect lensRect = intersection({P.x - Rs, P.y - Rs, 2 * Rs, 2 * Rs}, E);
    // The loupe is still wholly outside the frame, so there is nothing to add.
    if (shadowRect.isEmpty() || lensRect.isEmpty())
        return result;
    // Enlarges by 1.6 about the loupe's centre C before T, so the point under the centre stays
    // where it is. The last view is 1.6 times the cell, so the two cancel out and the cell fills
    // the frame exactly.
    const AffineTransform MT = AffineTransform::translation(-C.x, -C.y)
                                   .then(AffineTransform::scale(1.6, 1.6))
                                   .then(AffineTransform::translation(C.x, C.y))
                                   .then(T);
    Image lens = sheet.render(MT, lensRect);
    // The coloured incoming picture replaces its grey print inside the lens between 0.84 and 0.95.
    const double d = smooth((p - 0.84) / 0.11);
    if (d > 0)
        lens = withAlpha(to.transformed(sheet.into(cellB).then(MT)), d).compositedOver(lens);
    if (p > 0.22)
        lens = greasePencilImage(lensRect, MT, loop, loopCount, sheet.cw).compositedOver(lens);
    lens = lens.cropped(lensRect);
    // The glass stops bending by p = 0.95, so the picture it shows at the end is undistorted.
    const double bend = 1 - smooth((p - 0.72) / 0.23);
    if (bend > 0) {
        // A bent pixel may come from elsewhere in the lens, so the kernel is given the area asked
        // for joined with the lens's whole square. If it fails, the flat view is used.
        const Rect square{P.x - Rs, P.y - Rs, 2 * Rs, 2 * Rs};
        if (auto bent = loupeKernel.apply(lensRect, {lens.clampedToExtent(), Vec4{f(P.x), f(P.y), f(Rs), f(bend)}},
                                          [square](int, const Rect& r) {
                                              const double x0 = std::min(r.minX(), square.minX());
                                              const double y0 = std::min(r.minY(), square.minY());
                                              return Rect{x0, y0, std::max(r.maxX(), square.maxX()) - x0,
                                                          std::max(r.maxY(), square.maxY()) - y0};
                                          }))
            lens = bent->cropped(lensRect);
    }
    if (!covered)
        result = transitions::softened(loupeShadowImage(shadowRect, P, Rs).clampedToExtent(), 0.08 * Rs)
                     .cropped(shadowRect)
                     .compositedOver(result);
    // The lens is cut at a fractional rectangle; over the sheet, its edge
    // pixels stay opaque where the circle's soft edge reaches them.
    result = ravelmoss::blendWithMask(lens.compositedOver(result), result, circleMask(lensRect, P, Rs));
    // The glass's rim shading fades with the lens's bending: once the loupe
    // covers the frame its rim lies over the picture's corners, and the last
    // frames must show the incoming picture itself.
    return loupeRing(shadowRect, Rs, P, std::max(bend, 0.0)).compositedOver(result).cropped(E);
}

// ---------------------------------------------------------------- overhead projector

namespace {

void drawFinger(draw::BitmapContext& c, Point base, Point tip, double w)
{
    // The small minimum prevents a division by zero when base and tip coincide.
    const double length = std::max(std::hypot(tip.x - base.x, tip.y - base.y), 1e-9);
    const Point dir{(tip.x - base.x) / length, (tip.y - base.y) / length}, n{-dir.y, dir.x};
    draw::Path finger;
    // The outline runs up one side, half a turn around the tip and back down the other side. It
    // tapers from 0.5 w at the base to 0.42 w at the tip.
    finger.moveTo({base.x + n.x * 0.5 * w, base.y + n.y * 0.5 * w});
    finger.lineTo({tip.x + n.x * 0.42 * w, tip.y + n.y * 0.42 * w});
    const double a = std::atan2(n.y, n.x);
    finger.addArc(tip, 0.42 * w, a, a - pi, true);
    finger.lineTo({base.x - n.x * 0.5 * w, base.y - n.y * 0.5 * w});
    finger.close();
    c.fillPath(finger);
}

// The fingertips lie near the origin and the forearm runs along positive x to 4.3 u, so moving the
// image moves the fingertips to the wanted place. The parts are filled one by one and overlap into
// a single shape.
void drawHandSilhouette(draw::BitmapContext& c, double u)
{
    draw::Path forearm;
    forearm.moveTo({0.9 * u, 0.2 * u});
    forearm.cubicTo({1.5 * u, 0.18 * u}, {3.0 * u, 0.3 * u}, {4.3 * u, 0.3 * u});
    forearm.lineTo({4.3 * u, -0.3 * u});
    forearm.cubicTo({3.0 * u, -0.3 * u}, {1.5 * u, -0.18 * u}, {0.9 * u, -0.2 * u});
    forearm.close();
    c.fillPath(forearm);
    draw::Path palm;
    palm.moveTo({u, -0.19 * u});
    palm.cubicTo({0.8 * u, -0.24 * u}, {0.62 * u, -0.235 * u}, {0.5 * u, -0.225 * u});
    palm.lineTo({0.5 * u, 0.2 * u});
    palm.cubicTo({0.65 * u, 0.22 * u}, {0.82 * u, 0.21 * u}, {u, 0.18 * u});
    palm.close();
    c.fillPath(palm);
    drawFinger(c, {0.62 * u, -0.17 * u}, {0.06 * u, -0.22 * u}, 0.11 * u);
    drawFinger(c, {0.6 * u, -0.055 * u}, {0, -0.07 * u}, 0.115 * u);
    drawFinger(c, {0.6 * u, 0.055 * u}, {0.03 * u, 0.075 * u}, 0.108 * u);
    drawFinger(c, {0.64 * u, 0.15 * u}, {0.15 * u, 0.2 * u}, 0.095 * u);
    drawFinger(c, {0.82 * u, -0.15 * u}, {0.42 * u, -0.4 * u}, 0.13 * u);
}


Image handShadowImage(double s)
{
    // A few sizes at most are in use at a time (preview, export, icons).
    static foundation::BoundedCache<double, Image> kept(8);
    // Keyed by the exact height s, as the shape depends on nothing else.
    return kept.valueOrMake(s, [s] {
        const double u = 0.6 * s;
        // Ends at 4.2 u, short of the arm's 4.3 u. With the edge pixels extended before the
        // softening, the arm is cut off solid there and does not fade out.
        const Rect R{-0.4 * u, -0.8 * u, 4.6 * u, 1.6 * u};
        const Image mask = transitions::softened(
                               drawnMask(R, [u](draw::BitmapContext& c) { drawHandSilhouette(c, u); }).clampedToExtent(),
                               0.01 * s)
                               .cropped(R);
        image::ColorMatrixVectors v;
        // The colour becomes black and the opacity 0.86 times the mask's red, which turns the
        // white silhouette into a shadow.
        v.r = v.g = v.b = {0, 0, 0, 0};
        v.a = {0.86, 0, 0, 0};
        return image::colorMatrix(mask, v);
    });
}

Image stageDustImage(const Rect& square)
{
    static foundation::BoundedCache<std::string, Image> kept(8);
    const double side = square.width;
    return kept.valueOrMake(TransitionRenderer::propKey("stage dust", square), [square, side] {
        return drawnImage(square, [&](draw::BitmapContext& c) {
            // White base, because the result is multiplied onto the glass: only specks and hair
            // darken it.
            c.setFillColor(draw::Color::grey(1));
            c.fillRect(square);
            c.setFillColor(draw::Color::grey(0.35));
            for (std::uint64_t i = 0; i < 14; ++i) {
                // Keeps the specks' centres at least 8 percent of the side away from the edges,
                // for random values from 0 to 1.
                const Point centre{square.minX() + side * (0.84 * seededRandoms(41, i) + 0.08),
                                   square.minY() + side * (0.84 * seededRandoms(43, i) + 0.08)};
                c.fillPath(blobPath(i, centre, side * (0.003 * seededRandoms(47, i) + 0.0015)));
            }
            c.setStrokeColor(draw::Color::grey(0.4));
            strokeHair(hairPoints(5, 0, true, {square.minX() + 0.22 * side, square.minY() + 0.7 * side}, 0.06 * side), c,
                       std::max(0.0008 * side, 1.0));
        });
    });
}

Image scaledChannelCopy(image::Vec3 gains, const Image& image, double k, Point centre)
{
    // The gains pick the colour channels to keep, and the copy is scaled about the given centre.
    // renderOverheadProjector uses it to draw the colours slightly apart.
    image::ColorMatrixVectors v;
    v.r = {gains.x, 0, 0, 0};
    v.g = {0, gains.y, 0, 0};
    v.b = {0, 0, gains.z, 0};
    return image::colorMatrix(image, v)
        .transformed(AffineTransform::translation(-centre.x, -centre.y)
                         .then(AffineTransform::scale(k, k))
                         .then(AffineTransform::translation(centre.x, centre.y)));
}

Rect grownBy(const Rect& r, double g) { return {r.x - g, r.y - g, r.width + 2 * g, r.height + 2 * g}; }

} // namespace

// Two layers of movement: on the lit glass the old sheet is pulled off and the new one pushed on
// by a hand, while the projection of that glass shrinks to a stage in a dim room and grows back.
// Everything the projector adds is scaled by env, which is 0 at both ends.
Image renderOverheadProjector(const Image& from, const Image& to, double p, const Rect& R)
{
    if (R.isEmpty() || !R.isFinite())
        return Image();
    const double W = R.width, H = R.height;
    auto S = [p](double a, double b) { return smooth((p - a) / (b - a)); };
    const double env = S(0, 0.16) * (1 - S(0.8, 1.0)), rest = 1 - S(0.8, 1.0);
    // The glass is a square larger than the frame, so at full size its edge is outside the
    // picture.
    const double side = 1.22 * std::max(W, H);
    const Point mid{R.midX(), R.midY()};
    const Rect square{mid.x - side / 2, mid.y - side / 2, side, side};
    // The place on the sheet where the fingers rest. It goes through the sheet's transform, which
    // keeps the hand on the sheet while both move.
    const Point anchor{mid.x + 0.16 * W, R.minY() + 0.03 * H};
    const image::Color glass = image::colorFromSRGB(1.0, 0.985, 0.95);
    Image lit = Image::constant(glass).cropped(square);

    std::optional<Point> hand;
    // Lays a sheet onto lit and also returns its transform for the hand. Each call changes lit, so
    // it has to come before the dust and the shadow below.
    auto sheetOf = [&](const Image& picture, double slide, double theta) {
        image::ColorMatrixVectors look;
        // Film looks a little flat: at env = 1 a value x becomes 0.9 x + 0.07, at env = 0 it is
        // unchanged.
        const double g = 1 - 0.1 * env, lift = 0.07 * env;
        look.r = {g, 0, 0, 0};
        look.g = {0, g, 0, 0};
        look.b = {0, 0, g, 0};
        look.bias = {lift, lift, lift, 0};
        const Rect margin = grownBy(R, 0.06 * H);
        const Image sheet =
            image::colorMatrix(picture, look)
                .cropped(R)
                .compositedOver(Image::constant(image::colorFromSRGB(0.92, 0.9062, 0.855)).cropped(margin))
                .compositedOver(Image::constant(image::colorFromSRGB(0.45, 0.45, 0.45)).cropped(grownBy(margin, 0.002 * H)));
        const AffineTransform T = AffineTransform::translation(-mid.x, -mid.y)
                                      .then(AffineTransform::rotation(theta))
                                      .then(AffineTransform::translation(mid.x, mid.y - slide));
        lit = sheet.transformed(T).compositedOver(lit);
        return T;
    };
    // From 0.42 to 0.5 neither branch runs, so the glass lies empty and without a hand.
    if (p < 0.42) {
        const double away = std::pow(S(0.3, 0.44), 1.6);
        const AffineTransform T = sheetOf(from, 1.05 * side * away, -0.06 * away);
        // The hand has arrived by 0.29, just before the sheet starts to move at 0.3. It comes up
        // from 0.6 of the glass's side below.
        const double hIn = S(0.19, 0.29);
        if (hIn > 0) {
            const Point a = T.apply(anchor);
            hand = Point{a.x + (1 - hIn) * 0.15 * H, a.y - (1 - hIn) * 0.6 * side};
        }
    } else if (p >= 0.5) {
        // Slows down towards the end: with S at 0.5, arrive is already 0.25. The new sheet lies
        // askew by 0.04 radians until rest takes that away, so it is straight at p = 1.
        const double e = 1 - std::pow(1 - S(0.5, 0.64), 2), arrive = 1 - e;
        const AffineTransform T = sheetOf(to, 1.05 * side * arrive, 0.04 * rest + 0.09 * arrive);
        const double hOut = S(0.65, 0.75);
        if (hOut < 1) {
            const Point a = T.apply(anchor);
            hand = Point{a.x + hOut * 0.2 * H, a.y - hOut * 0.6 * side};
        }
    }
    lit = multiplyBlend(lit.cropped(square), stageDustImage(square));
    if (hand) {
        // The turn of about -79 degrees makes the arm, drawn along x, hang down out of the
        // picture. The white underneath makes the area around the shadow neutral for the
        // multiplication.
        const Image shadow = handShadowImage(H)
                                 .transformed(AffineTransform::rotation(-(pi / 2 - 0.2))
                                                  .then(AffineTransform::translation(hand->x, hand->y)))
                                 .compositedOver(Image::constant({1, 1, 1, 1}))
                                 .cropped(square);
        lit = image::multiplyCompositing(shadow, lit).cropped(square);
    }

    // Shrinks the glass to 0.36 of its size at env = 1 and brings it back to 1.
    const double s = 1 - 0.64 * env;
    const AffineTransform P = AffineTransform::translation(-mid.x, -mid.y)
                                  .then(AffineTransform::scale(s, s))
                                  .then(AffineTransform::translation(mid.x, mid.y - 0.05 * H * env));
    const Image projected = lit.compositedOver(Image::constant({0, 0, 0, 1})).cropped(square).transformed(P);
    const Point centre = P.apply(mid);
    const Rect stage = P.apply(square);
    const double sideNow = s * side;
    // Red is drawn 0.6 percent larger and blue as much smaller, which fringes the edges: 500
    // pixels from the centre the shift is 3 pixels. As each copy holds one channel only, taking
    // the maximum puts them together again.
    const double a = 0.006 * env;
    const Image red = scaledChannelCopy({1, 0, 0}, projected, 1 + a, centre);
    const Image green = scaledChannelCopy({0, 1, 0}, projected, 1, centre);
    const Image blue = scaledChannelCopy({0, 0, 1}, projected, 1 - a, centre);
    Image picture = image::maximumCompositing(image::maximumCompositing(red, green), blue)
                        .compositedOver(Image::constant({0, 0, 0, 1}));
    if (env > 0) {
        const Image blurred = transitions::softened(picture, s * env * H * 0.0012);
        const float dim = float(env);
        // White is the neutral factor if the gradient cannot be made.
        Image falloff = Image::constant({1, 1, 1, 1});
        if (auto g = image::radialGradient({centre.x, centre.y, 0, 0}, float(0.15 * sideNow), float(0.8 * sideNow),
                                           {1, 1, 1, 1}, {1 - 0.3f * dim, 1 - 0.32f * dim, 1 - 0.4f * dim, 1}))
            falloff = *g;
        picture = image::multiplyCompositing(falloff, blurred);
    }
    const double k = 0.07 * env * sideNow;
    Image warped = picture;
    if (env > 0) {
        // A small border around the stage goes into the warp, because the enlarged red copy
        // reaches beyond it.
        const Rect input = grownBy(stage, 2 * 0.006 * env * sideNow);
        // The upper corners spread by k and rise by 0.4 k while the lower ones stay, so the
        // projection widens towards the top. On failure the unwarped picture is used.
        if (auto w = image::perspectiveTransform(picture.cropped(input), {stage.minX() - k, stage.maxY() + 0.4 * k, 0, 0},
                                                 {stage.maxX() + k, stage.maxY() + 0.4 * k, 0, 0},
                                                 {stage.maxX(), stage.minY(), 0, 0}, {stage.minX(), stage.minY(), 0, 0}))
            warped = *w;
    }
    const Image screen = warped.compositedOver(Image::constant({0, 0, 0, 1}));
    // The glow on the wall. Blurring at an eighth of the size and enlarging again gives a blur
    // eight times as wide, 0.24 of the stage's side, for little work.
    const Image spill = ravelmoss::exposureAdjust(
        transitions::softened(screen.cropped(grownBy(stage, 2 * k)).transformed(AffineTransform::scale(0.125, 0.125)),
                              0.03 * sideNow)
            .transformed(AffineTransform::scale(8, 8)),
        -1.6);
    // The room's own light, slightly bluish: 0.15 for red and green and 0.16 for blue at env = 1.
    const float ambient = float(0.15 * env);
    const Image inner = image::additionCompositing(
        Image::constant({ambient, ambient, 0.16f / 0.15f * ambient, 1}), scaleRGB(spill, env));
    const Image out = image::additionCompositing(screen, inner);
    image::ColorMatrixVectors tint;
    const double t = 0.05 * env;
    tint.r = {t, 0, 0, 0};
    tint.g = {0, t, 0, 0};
    tint.b = {0, 0, t, 0};
    // The bias takes t off again, so noise of 1 gives 0.83, 0.81 and 0.75 at env = 1. At env = 0
    // the factor is 1 and the grain disappears.
    tint.bias = {1 - 0.17 * env - t, 1 - 0.19 * env - t, 1 - 0.25 * env - t, 0};
    const Image texture = image::colorMatrix(noiseImage(31, true, std::max(H / 300, 1.0), 1), tint);
    return multiplyBlend(out.cropped(R), texture).cropped(R);
}

// ---------------------------------------------------------------- flatbed editor

namespace {

void fillRoundedWithShadow(draw::BitmapContext& c, const Rect& r, double radius, draw::Color colour, draw::Shadow shadow)
{
    draw::Path shape;
    shape.addRoundedRect(r, radius, radius);
    // Saving and restoring keeps the shadow from applying to whatever is drawn next.
    c.saveState();
    c.setShadow(shadow);
    c.setFillColor(colour);
    c.fillPath(shape);
    c.restoreState();
}

void drawFlatbedDeck(const Rect& R, draw::BitmapContext& c)
{
    const double W = R.width, H = R.height;
    // The screen D and the film channel S use the same fractions as renderFlatbedEditor. They must
    // be changed together, or the viewer and the film would miss their places on the deck.
    const Rect D{R.midX() - 0.26 * W, R.minY() + 0.36 * H, 0.52 * W, 0.52 * H};
    const Rect S{R.minX(), R.minY() + 0.09 * H, W, 0.16 * H};
    c.drawLinearGradient({{{0.33, 0.37, 0.34, 1}, {0.17, 0.19, 0.18, 1}}, {}}, {R.minX(), R.maxY()}, {R.minX(), R.minY()});
    const Point lamp{R.minX() + 0.35 * W, R.minY() + 0.75 * H};
    c.drawRadialGradient({{{1, 0.95, 0.85, 0.14}, {1, 0.95, 0.85, 0}}, {}}, lamp, 0, lamp, 0.65 * W);
    // Faint horizontal streaks, each half the frame wide, give the metal a brushed look.
    for (std::uint64_t j = 0; j < 260; ++j) {
        c.setFillColor({1, 1, 1, 0.01 + 0.018 * seededRandoms(72, j)});
        c.fillRect({R.minX() + W * seededRandoms(73, j) - 0.2 * W, R.minY() + H * seededRandoms(71, j), 0.5 * W,
                    std::max(0.0012 * H, 1.0)});
    }
    const Rect G = D.insetBy(-0.02 * W, -0.02 * W);
    fillRoundedWithShadow(c, G, 0.012 * W, {0.06, 0.06, 0.065, 1}, {{0, -0.015 * H}, 0.03 * H, {0, 0, 0, 0.6}});
    draw::Path rim;
    // Two nested rounded rectangles with the even-odd rule clip the gradient to the narrow rim
    // between them.
    rim.addRoundedRect(G, 0.012 * W, 0.012 * W);
    rim.addRoundedRect(G.insetBy(0.006 * W, 0.006 * W), 0.0072 * W, 0.0072 * W);
    c.saveState();
    c.clip(rim, draw::FillRule::evenOdd);
    c.drawLinearGradient({{{0.26, 0.26, 0.27, 1}, {0.05, 0.05, 0.05, 1}}, {}}, {G.minX(), G.maxY()}, {G.minX(), G.minY()});
    c.restoreState();
    c.saveState();
    c.setShadow(draw::Shadow{{0, -0.012 * H}, 0.02 * H, {0, 0, 0, 0.55}});
    c.setFillColor({0.2, 0.22, 0.21, 1});
    c.fillRect({R.minX(), S.minY() + 2, W, S.height - 4});
    c.restoreState();
}

void drawFlatbedFittings(const Rect& R, draw::BitmapContext& c)
{
    const double W = R.width, H = R.height;
    const Rect S{R.minX(), R.minY() + 0.09 * H, W, 0.16 * H};
    // The block reaches beyond the film channel by 0.35 of its height above and below. It belongs
    // to a separate transparent drawing so that the film can run underneath.
    const Rect block{R.midX() - 0.065 * W, S.minY() - 0.35 * S.height, 0.13 * W, 1.7 * S.height};
    fillRoundedWithShadow(c, block, 0.006 * W, {0.07, 0.07, 0.07, 1}, {{0, -0.012 * H}, 0.02 * H, {0, 0, 0, 0.6}});
    c.saveState();
    c.clipToRect({block.minX(), block.maxY() - 0.02 * H, block.width, 0.02 * H});
    c.drawLinearGradient({{{0.3, 0.3, 0.3, 1}, {0.08, 0.08, 0.08, 1}}, {}}, {block.minX(), block.maxY()},
                         {block.minX(), block.maxY() - 0.02 * H});
    c.restoreState();
    const Point centre{block.midX(), block.midY()};
    c.setFillColor({0.02, 0.02, 0.02, 1});
    c.fillEllipse({centre.x - 0.012 * W, centre.y - 0.012 * W, 0.024 * W, 0.024 * W});
    c.setStrokeColor({0.35, 0.35, 0.35, 1});
    c.setLineWidth(std::max(0.0012 * W, 1.0));
    c.strokeEllipse({centre.x - 0.014 * W, centre.y - 0.014 * W, 0.028 * W, 0.028 * W});
}

void drawPerforations(double stripHeight, double F, draw::BitmapContext& c)
{
    // The edge is 0.15 of the strip's height; with both edges that leaves the 0.7 that
    // renderFlatbedEditor gives the pictures.
    const double e = 0.15 * stripHeight;
    c.setFillColor({0.1, 0.075, 0.05, 1});
    c.fillRect({0, 0, F, e});
    c.fillRect({0, stripHeight - e, F, e});
    // The clear mode punches transparent holes, through which the layer below shows. It has to be
    // set back before the highlights are drawn.
    c.setBlendMode(draw::BlendMode::clear);
    draw::Path holes;
    for (int k = 0; k < 4; ++k) {
        // A hole takes 0.3 to 0.72 of its quarter, so none crosses the seam where two tiles meet.
        const double x = (k + 0.3) * F / 4, w = 0.42 * F / 4;
        holes.addRoundedRect({x, e / 4, w, e / 2}, e / 8, e / 8);
        holes.addRoundedRect({x, stripHeight - 3 * e / 4, w, e / 2}, e / 8, e / 8);
    }
    c.fillPath(holes);
    c.setBlendMode(draw::BlendMode::normal);
    c.setFillColor(draw::Color::grey(1, 0.07));
    c.fillRect({0, stripHeight - 0.12 * e, F, 0.06 * e});
    c.fillRect({0, 0.06 * e, F, 0.06 * e});
}

// A band of pictures side by side, `pitch` apart from `x0`, over a dark base;
// picture k is `second` when `useSecond` says so.
Image pictureBand(const Image& first, const Image& second, double x0, double pitch, const Rect& band, double y,
                  const std::function<bool(double)>& useSecond)
{
    Image result = Image::constant(image::colorFromSRGB(0.03, 0.025, 0.02)).cropped(band);
    // The first picture starts at or before the band's left edge: with the band at 0, x0 = 100 and
    // a pitch of 300, k0 is -1 and the picture starts at -200. One more than the band holds is
    // drawn so that the right end is covered too.
    const double k0 = std::floor((band.minX() - x0) / pitch);
    const double last = k0 + std::ceil(band.width / pitch) + 1;
    for (double k = k0; k <= last; ++k) {
        const double x = x0 + k * pitch;
        // The choice is made by the middle of the picture's slot, so a picture is always wholly
        // one or the other.
        const Image& picture = useSecond(x + pitch / 2) ? second : first;
        result = picture.transformed(AffineTransform::translation(x, y)).compositedOver(result);
    }
    return result.cropped(band);
}

} // namespace

Image lanczosResize(const Image& picture, double width, double height)
{
    if (picture.isEmpty() || picture.extent().isInfinite() || !(width > 0) || !(height > 0))
        return Image();
    const Rect e = picture.extent().rect();
    const double sy = height / e.height, sx = width / e.width;
    // The filter takes one scale for the height and a correction for the width, so sx / sy brings
    // the width to its own scale.
    const Image small = image::lanczosScaleTransform(picture, sy, sx / sy);
    if (small.extent().isInfinite() || small.isEmpty())
        return Image();
    const Rect s = small.extent().rect();
    // Moves the result to the origin and cuts it to the size asked for, as pictureBand places it
    // by its lower left corner.
    return small.transformed(AffineTransform::translation(-s.minX(), -s.minY())).cropped({0, 0, width, height});
}

// The camera draws back from the editor's screen to the whole table, the film races through past a
// splice, and the camera returns to the screen. The travel T places the film strip and the
// pictures on the viewer alike, so both show the splice at the same time.
Image renderFlatbedEditor(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                          const Rect& E)
{
    if (E.isEmpty() || !E.isFinite())
        return Image();
    const double W = E.width, H = E.height;
    const Rect D{E.midX() - 0.26 * W, E.minY() + 0.36 * H, 0.52 * W, 0.52 * H};
    const double Z = W / D.width;
    // The fixed point of the zoom: scaling by Z about c takes the middle of the screen D to the
    // middle of the frame. One scale about one point is then enough for the whole camera move.
    const Point c{(E.midX() - Z * D.midX()) / (1 - Z), (E.midY() - Z * D.midY()) / (1 - Z)};
    const Rect S{E.minX(), E.minY() + 0.09 * H, W, 0.16 * H};
    const double h = 0.7 * S.height, F = h * W / H * 1.1;
    const double n = double(frames);

    // 0 means the screen fills the frame, 1 the whole table is in view. It is 1 from p = 0.25 to
    // 0.72, so the change of formula at 0.5 does not show.
    const double z = p < 0.5 ? smooth(std::clamp(4 * p, 0.0, 1.0)) : 1 - smooth(std::clamp((p - 0.72) / 0.28, 0.0, 1.0));
    // Z to the power 1 - z, which zooms evenly to the eye: with Z = 1.92, halfway is 1.39.
    const double s = std::exp(std::log(Z) * (1 - z));
    const AffineTransform M = AffineTransform::scale(s, s).then(AffineTransform::translation((1 - s) * c.x, (1 - s) * c.y));
    const Rect V = M.apply(D);
    const double u = std::clamp((p - 0.25) / 0.47, 0.0, 1.0);
    // The film's way in pixels: 60 pictures that speed up and slow down again between p = 0.25 and
    // 0.72, on top of a steady 0.8 picture per frame.
    const double T = 60 * F * (u - std::sin(2 * pi * u) / (2 * pi)) + 0.8 * F * n * p;
    // The film's speed in pixels per frame, from the slope of T; the 2.1 stands for 1 / 0.47. The
    // max guards against a transition of no frames.
    const double v = 0.8 * F + 2.1 * 60 * F * (1 - std::cos(2 * pi * u)) / std::max(n, 1.0);
    const double m = std::sin(pi * u);
    // The splice's position on the film strip. It passes the middle at p = 0.485, where u is 0.5
    // and T equals the amount taken off, and there the viewer changes from the old picture to the
    // new.
    const double X = E.midX() + T - (0.5 * 60 * F + 0.485 * 0.8 * F * n);

    const Image& gate = X < E.midX() ? from : to;
    Image viewer = gate.transformed(AffineTransform::translation(-E.minX(), -E.minY())
                                        .then(AffineTransform::scale(V.width / W, V.height / H))
                                        .then(AffineTransform::translation(V.minX(), V.minY())))
                       .cropped(V);
    if (m > 0.05) {
        // The viewer repeats the film at its own pitch P, so distances along the strip are
        // converted with P / F. The band is three screens wide to give the blur pixels to draw in
        // from both sides.
        const double P = 1.06 * V.width;
        const double x0 = V.minX() + std::fmod(T * P / F, P);
        const Rect B{V.minX() - V.width, V.minY(), 3 * V.width, V.height};
        const double splice = V.midX() + (X - E.midX()) * P / F;
        const Image a = lanczosResize(from, V.width, V.height), b = lanczosResize(to, V.width, V.height);
        const Image band = pictureBand(a, b, x0, P, B, V.minY(), [splice](double centre) { return centre < splice; });
        const Image blurred = horizontalMotionBlur(band.clampedToExtent(), std::min(0.5 * v * P / F, 1.5 * V.width), V);
        // The running film fades in over the still picture as the speed rises, and out again when
        // it drops.
        viewer = withAlpha(blurred, smooth((m - 0.05) / 0.3)).compositedOver(viewer).cropped(V);
    }
    if (!V.isEmpty()) {
        const double reach = 0.02 * V.width;
        // The phase moves on by 0.8 per frame, the film's steady pace: frame 3 gives 2.4, so 0.4.
        // The strength is 0 at z = 0, which leaves the first and last pictures as they are.
        if (auto glass = groundGlassKernel.apply(
                V, {viewer.clampedToExtent(), vec(V), Vec4{f(std::fmod(0.8 * double(frame), 1.0)), f(smooth(z / 0.1)), 0, 0}},
                [reach](int, const Rect& r) { return Rect{r.x - reach, r.y, r.width + 2 * reach, r.height}; }))
            viewer = glass->cropped(V);
    }
    // The screen fills the frame, so the table cannot be seen and is not built.
    if (z <= 0.001)
        return viewer.cropped(E);

    // Only the remainder of the travel matters, as the strip looks the same after each whole
    // pitch; which picture a slot shows is decided by X.
    const double x1 = E.midX() + std::fmod(T, F);
    const Rect bandRect{S.minX(), S.midY() - h / 2, S.width, h};
    const Image a = lanczosResize(from, 0.9 * F, h), b = lanczosResize(to, 0.9 * F, h);
    Image strip = pictureBand(a, b, x1, F, bandRect, bandRect.minY(), [X](double centre) { return centre < X; });
    const Rect tileRect{0, 0, F, S.height};
    // One pitch of film edge is drawn once and repeated along the strip. The pitch is part of the
    // name under which it is kept.
    const Image tile = TransitionRenderer::cachedPropImage("perforations " + std::to_string(std::int64_t(F)), tileRect, [&] {
        return drawnClearImage(tileRect, [&](draw::BitmapContext& g) { drawPerforations(S.height, F, g); });
    });
    Image edges;
    const double k0 = std::floor((S.minX() - x1) / F);
    for (double k = k0; k <= k0 + std::ceil(S.width / F) + 1; ++k) {
        const Image placed = tile.transformed(AffineTransform::translation(x1 + k * F, S.minY()));
        edges = edges.isEmpty() ? placed : placed.compositedOver(edges);
    }
    strip = edges.cropped(S).compositedOver(strip).cropped(S);
    if (m > 0.02) {
        const Image blurred = horizontalMotionBlur(strip.clampedToExtent(), std::min(0.6 * m * v, 0.3 * W), S);
        // Above m = 0.67 only the blurred strip is left, below that the sharp one shows through.
        strip = withAlpha(strip, 1 - std::min(1.5 * m, 1.0)).compositedOver(blurred);
    }
    const Image deck = TransitionRenderer::cachedPropImage("flatbed deck 3", E, [&] {
        return drawnImage(E, [&](draw::BitmapContext& g) { drawFlatbedDeck(E, g); });
    });
    const Image fittings = TransitionRenderer::cachedPropImage("flatbed fittings 3", E, [&] {
        return drawnClearImage(E, [&](draw::BitmapContext& g) { drawFlatbedFittings(E, g); });
    });
    // The strip lies between deck and fittings, so the film passes under the block. The viewer
    // goes on top of the zoomed table, where V, made with the same M, fits the screen.
    const Image table = fittings.compositedOver(strip.compositedOver(deck));
    return viewer.compositedOver(table.transformed(M)).cropped(E);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawLaserShow(const TransitionCall& call)
{
    return TransitionRenderer::renderLaserShow(call.from, call.to, call.frames, call.progress, call.extent);
}

Drawn drawVideoWall(const TransitionCall& call)
{
    // The frame number seeds the jitter of the rolling monitors.
    return TransitionRenderer::renderVideoWall(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                               call.extent);
}

Drawn drawSlideProjector(const TransitionCall& call)
{
    return TransitionRenderer::renderSlideProjector(call.from, call.to, call.progress, call.extent);
}

Drawn drawInstantPhoto(const TransitionCall& call)
{
    return TransitionRenderer::renderInstantPhoto(call.from, call.to, call.progress, call.extent);
}

Drawn drawWindscreenWiper(const TransitionCall& call)
{
    const double p = call.progress;
    const Rect& E = call.extent;
    TransitionRenderer::Wiper wiper;
    // The pivot lies 0.12 of the height below the frame, so the blade can rest out of sight.
    wiper.pivot = {E.midX(), E.minY() - 0.12 * E.height};
    // Swings from pi + 0.15 to -0.15 between p = 0.42 and 0.8, slightly past level at both ends,
    // where the blade points below the pivot and is hidden.
    wiper.angle = (pi + 0.15) - (pi + 0.3) * smooth((p - 0.42) / 0.38);
    // The rain grows until the wiper starts at 0.42 and then stays at 0.85. It comes on fast: at p
    // = 0.21 it is already 0.56.
    wiper.rain = 0.85 * std::pow(std::min(p / 0.42, 1.0), 0.6);
    // The drops run on their own clock, which reaches 1 when the sweep ends at p = 0.8.
    wiper.runners = TransitionRenderer::wiperRunners(p / 0.8, E);
    wiper.seed = 13;
    const Image blurred =
        transitions::softened(call.from.clampedToExtent(), 0.005 * std::min(E.width, E.height)).cropped(E);
    return TransitionRenderer::renderWindscreenRain(call.from, blurred, call.to, wiper).cropped(E);
}

Drawn drawContactSheet(const TransitionCall& call)
{
    return TransitionRenderer::renderContactSheet(call.from, call.to, call.progress, call.extent);
}

Drawn drawOverheadProjector(const TransitionCall& call)
{
    return TransitionRenderer::renderOverheadProjector(call.from, call.to, call.progress, call.extent);
}

Drawn drawFlatbedEditor(const TransitionCall& call)
{
    return TransitionRenderer::renderFlatbedEditor(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                                   call.extent);
}

Drawn drawSplitFlap(const TransitionCall& call)
{
    // The settings are worked out apart from the drawing, so renderSplitFlap can also be used with
    // others.
    return TransitionRenderer::renderSplitFlap(call.from, call.to,
                                               TransitionRenderer::splitFlapSettings(call.progress, call.frames,
                                                                                     call.extent))
        .cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss
