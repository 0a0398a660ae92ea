/*
 * Draws five retro transitions between two pictures as pure functions of progress, with the frame
 * index or frame count added where flicker or blur needs it. The functions at the end unpack a
 * TransitionCall, work out any derived values such as column drops or a camera, and pass them to a
 * renderer, which blends images, draws vector art or runs a GLSL kernel. A kernel that can't run
 * leaves a usable picture, so a transition still yields an image. Randomness comes from seeded
 * functions, so a given frame looks the same on each render. Coordinates have y pointing up: maxY
 * is the top.
 */
#include "core/transitions/scripted/GameTransitions.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/render/CompositingPrimitives.h"
#include "core/effects/PixelArtLooks.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;
using namespace scripted;
using image::Vec4;

namespace {

using std::numbers::pi;





// One float per column in red, read exactly.
Image dropTable(const std::vector<float>& drops)
{
    // The values go through a float picture because their count varies with the caller, while a
    // kernel's other arguments are single vectors and numbers.
    std::vector<std::array<float, 4>> entries;
    for (float drop : drops) entries.push_back({drop, 0, 0, 0});
    return floatTable(entries);
}

image::KernelOptions meltCheck()
{
    image::KernelOptions o;
    // The arguments must keep the order and types renderScreenMelt passes: outgoing picture,
    // incoming picture, drop table, frame, column count. Here 16 columns drop by 0, 2, 4 and so on
    // up to 30 pixels.
    o.testArguments = [](const Image& picture) {
        std::vector<float> drops(16);
        for (std::size_t i = 0; i < drops.size(); ++i) drops[i] = float(2 * i);
        const Rect e = picture.extent().rect();
        return std::vector<image::KernelArgument>{picture.clampedToExtent(), picture, dropTable(drops), vec(e), 16};
    };
    return o;
}

image::KernelOptions mode7Check()
{
    image::KernelOptions o;
    // Same order as renderMode7Floor: the first vector holds tilt, lift, a distance of 1.2 frame
    // heights and the block size, the second turn, travel and mix. A change to one list has to be
    // made in the other.
    o.testArguments = [](const Image& picture) {
        const Rect e = picture.extent().rect();
        return std::vector<image::KernelArgument>{picture.clampedToExtent(), picture.clampedToExtent(), vec(e),
                                                  Vec4{1.2f, 20, 43, 2}, Vec4{1, 30, 0.5f, 0}};
    };
    return o;
}

image::KernelOptions spiralCheck()
{
    image::KernelOptions o;
    // The spiral is computed from numbers alone, so the picture goes unused. The second vector
    // follows renderBattleSwirl, where its second number is 1.5 times the first: 0.5 gives 0.75.
    o.testArguments = [](const Image&) {
        return std::vector<image::KernelArgument>{Vec4{32, 18, 37, 2}, Vec4{0.5f, 0.75f, 2, 0}};
    };
    return o;
}

const image::Kernel screenMeltKernel(image::KernelKind::general, "screenMelt", source("screenMelt.glsl"),
                                     meltCheck());
const image::Kernel mode7Kernel(image::KernelKind::general, "mode7", source("mode7.glsl"), mode7Check());
image::KernelOptions dotMatrixCheck()
{
    image::KernelOptions o;
    // Packed as applyDotMatrix packs a DotMatrixRecord. Band 5 is odd, so the direction is -1, as
    // renderDotMatrixPrint would set it.
    o.testArguments = [](const Image& picture) {
        const Rect e = picture.extent().rect();
        return std::vector<image::KernelArgument>{picture.clampedToExtent(), picture.clampedToExtent(), vec(e),
                                                  Vec4{0.66f, 26.64f, 2.16f, 10}, Vec4{5, 20, -1, 1},
                                                  Vec4{3, 0, 0, 0}};
    };
    return o;
}

const image::Kernel dotMatrixKernel(image::KernelKind::general, "dotMatrix", source("dotMatrix.glsl"),
                                    dotMatrixCheck());
const image::Kernel spiralMaskKernel(image::KernelKind::general, "spiralMask", source("spiralMask.glsl"),
                                     spiralCheck());

} // namespace

namespace TransitionRenderer {

// ---------------------------------------------------------------- screen melt

const std::array<double, 160>& meltDelays()
{
    // Built on the first call and kept. The walk is seeded by the column number, so each melt has
    // the same ragged edge.
    static const std::array<double, 160> delays = [] {
        std::array<double, 160> d{};
        d[0] = 4;
        // A random of 0.2, 0.5 or 0.9 gives a step of -1, 0 or 1, so neighbouring columns stay
        // within one tick of each other. The upper limit of 15 also lets the melt finish: at
        // progress 1 such a column has fallen for 42 - 15 = 27 ticks, giving 31 + 8 * 22 = 207,
        // past the 200 that clears the frame. A delay of 16 would stop at 199.
        for (std::size_t k = 1; k < d.size(); ++k)
            d[k] = std::clamp(d[k - 1] + std::floor(3 * seededRandoms(66, k)) - 1, 0.0, 15.0);
        return d;
    }();
    return delays;
}

std::vector<float> meltDrops(double progress, double height)
{
    // The whole melt lasts 42 ticks. At progress 0 no column has a positive t, so each drop is 0
    // and the outgoing picture stands untouched.
    const double ticks = 42 * progress;
    std::vector<float> drops;
    drops.reserve(160);
    for (double delay : meltDelays()) {
        const double t = ticks - delay;
        double v = 0;
        // The fall is measured in 200ths of the frame height. It doubles its pace for five ticks,
        // then runs steadily at 8 a tick; the two curves meet at t = 5, where 2^5 - 1 = 31, so no
        // column jumps.
        if (t >= 5)
            v = 31 + 8 * (t - 5);
        else if (t > 0)
            v = std::exp2(t) - 1;
        drops.push_back(float(height * std::min(v, 200.0) / 200));
    }
    return drops;
}

// The column count is taken from `drops`, so it need not be 160. An empty or infinite frame, or an
// empty table, gives back the outgoing picture uncropped.
Image renderScreenMelt(const Image& from, const Image& to, const std::vector<float>& drops)
{
    const image::Extent& e = from.extent();
    if (e.isEmpty() || e.isInfinite() || drops.empty())
        return from;
    const Rect frame = e.rect();
    const Image table = dropTable(drops);
    if (table.isEmpty())
        return from;
    const double columns = double(drops.size());
    auto out = screenMeltKernel.apply(
        frame, {from.clampedToExtent(), to, table, vec(frame), int(drops.size())},
        [frame, columns](int index, const Rect& r) {
            // The index counts the picture inputs. The outgoing picture is requested whole, since
            // its columns are displaced, and the table is requested as its full single row
            // whatever part of the frame is drawn. The incoming picture stays in place, so the
            // drawn rectangle is enough.
            switch (index) {
            case 0: return frame;
            case 2: return Rect{0, 0, columns, 1};
            default: return r;
            }
        });
    return out.value_or(from);
}

// ---------------------------------------------------------------- mode 7

Mode7Camera mode7Camera(double p, const Rect& extent)
{
    const double H = extent.height;
    // A triangle wave: 0 at both ends and 1 at the middle, so tilt, lift and block size unwind in
    // the second half exactly as they built up. The windows below overrun 0…1 and depend on smooth
    // holding its end values there.
    const double tri = p < 0.5 ? 2 * p : 2 * (1 - p);
    const double travelled = smooth((p - 0.15) / 0.7);
    Mode7Camera camera;
    // The tilt starts when tri passes 0.12, at p = 0.06, and is full at tri = 0.6, at p = 0.3. The
    // lift starts later, at p = 0.225, and peaks only at p = 0.5.
    camera.tilt = 1.43 * smooth((tri - 0.12) / 0.48);
    camera.lift = 1.2 * H * smooth((tri - 0.45) / 0.55);
    // One full turn, so the floor ends facing the way it began and the last frame needs no
    // correction.
    camera.turn = 2 * pi * travelled;
    camera.travel = 4 * H * travelled;
    // The pictures change over between p = 0.47 and 0.53, around the highest point of the flight.
    camera.mix = smooth((p - 0.47) / 0.06);
    // The short side is divided into 224 blocks at most: 1080 pixels give blocks of about 4.8. The
    // size grows from 0 with the first movement, and renderMode7Floor raises values below 1 to 1.
    camera.block = smooth(tri / 0.12) * std::min(extent.width, H) / 224;
    return camera;
}

Image renderMode7Floor(const Image& from, const Image& to, const Mode7Camera& camera)
{
    const image::Extent& e = from.extent();
    if (e.isEmpty() || e.isInfinite())
        return from;
    const Rect frame = e.rect();
    // Both inputs ask for the whole frame because a tilted and turned floor can take an output
    // pixel from anywhere in the picture. Clamping gives colours to reads that land outside it.
    auto out = mode7Kernel.apply(
        frame,
        {from.clampedToExtent(), to.clampedToExtent(), vec(frame),
         Vec4{f(camera.tilt), f(camera.lift), f(1.2 * frame.height), f(std::max(camera.block, 1.0))},
         Vec4{f(camera.turn), f(camera.travel), f(camera.mix), 0}},
        [frame](int, const Rect&) { return frame; });
    return out.value_or(from);
}

// ---------------------------------------------------------------- battle swirl

Image pixellateImage(const Image& image, double scale, Point centre, const Rect& rect)
{
    // Written as a negation so that a NaN scale also takes this way out. The image comes back
    // uncropped here, unlike the path below.
    if (!(scale > 1.5))
        return image;
    // Extending the edges keeps the border blocks from mixing with transparency. The result is
    // then unbounded, hence the crop to `rect`.
    Image blocks = image::pixellate(image.clampedToExtent(), {centre.x, centre.y, 0, 0}, float(scale));
    if (blocks.isEmpty())
        blocks = image;
    return blocks.cropped(rect);
}

Image renderBattleSwirl(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                        const Rect& extent)
{
    const double side = std::min(extent.width, extent.height);
    const Point centre{extent.midX(), extent.midY()};
    const double diagonal = std::hypot(extent.width, extent.height);
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);

    // Two white blinks, decided by frame.
    if (frame < std::int64_t(double(frames) * 0.14)) {
        // A blink lasts a twentieth of the frames: 3 of 60, and at least 1 for short transitions,
        // where the integer division would give 0. Between the blinks the outgoing picture shows
        // unchanged.
        const std::int64_t length = frames >= 20 ? frames / 20 : 1;
        if (inFrameWindow(length, frame, frames, 0.02) || inFrameWindow(length, frame, frames, 0.08))
            return withAlpha(Image::constant({1, 1, 1, 1}).cropped(extent), 0.85).compositedOver(from).cropped(extent);
        return from;
    }
    // From p = 0.52 to 0.6 the frame is black, which hides the change of picture. Afterwards the
    // incoming picture sharpens out of blocks that start at 9% of the short side, 97 pixels for
    // 1080, and shrink with the square of what remains.
    if (p >= 0.52) {
        if (p < 0.6)
            return black;
        const double s = smooth((p - 0.6) / 0.32);
        return pixellateImage(to, (1 - s) * (1 - s) * side * 0.09, centre, extent);
    }
    const double s = smooth((p - 0.14) / 0.38);
    // The radius goes 2 pixels beyond the half diagonal so the corners turn too. The angle and the
    // block size both follow s squared, so the motion starts gently and rushes at the end.
    Image twisted = image::twirlDistortion(from.clampedToExtent(), {centre.x, centre.y, 0, 0},
                                           float(diagonal * 0.5 + 2), float(5 * s * s));
    if (twisted.isEmpty())
        twisted = from;
    const Image swirled = pixellateImage(twisted.cropped(extent), s * s * side * 0.09, centre, extent);
    // Starting from black gives the blend a valid mask even when the spiral kernel can't run. The
    // kernel reads no picture, so it needs no function for input rectangles.
    Image mask = black;
    if (auto spiral = spiralMaskKernel.apply(
            extent, {Vec4{f(centre.x), f(centre.y), f(diagonal * 0.5), f(std::max(side * 0.035, 1.0))},
                     Vec4{f(s), f(1.5 * s), 2, 0}}))
        mask = *spiral;
    return ravelmoss::blendWithMask(black, swirled, mask).cropped(extent);
}


// ---------------------------------------------------------------- tape loading

namespace {

// The picture (lying over `frame`) filling `screen`, its aspect kept.
Image fittedTo(const Image& picture, const Rect& frame, const Rect& screen)
{
    // The larger ratio fills the screen and lets the other side overflow. A 1920 by 1080 frame in
    // a 1123.2 by 842.4 screen has ratios 0.585 and 0.78; at 0.78 the picture is 1497.6 wide and
    // the crop trims both sides equally.
    const double k = std::max(screen.width / frame.width, screen.height / frame.height);
    return picture
        .transformed(AffineTransform::translation(-frame.midX(), -frame.midY())
                         .then(AffineTransform::scale(k, k))
                         .then(AffineTransform::translation(screen.midX(), screen.midY())))
        .cropped(screen);
}


} // namespace

Image renderTapeLoading(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& E)
{
    const double W = E.width, H = E.height;
    // The height is limited both ways so that the 4:3 screen takes at most 78% of the width and of
    // the height. For 1920 by 1080 the limits are 1123.2 and 842.4, so sh is 842.4 and sw 1123.2.
    const double sh = std::min(W * 0.78 * 0.75, H * 0.78), sw = sh * 4 / 3;
    const Rect S{E.midX() - sw / 2, E.midY() - sh / 2, sw, sh};
    const double zo = std::clamp((p - 0.88) / (0.98 - 0.88), 0.0, 1.0);
    // Shrinks the picture into the screen during the first tenth and grows it back between p =
    // 0.88 and 0.98. With z at 0 the screen is the whole frame, so the border is hidden at both
    // ends.
    const double z = smooth(std::clamp(p / 0.1, 0.0, 1.0)) * (1 - smooth(zo));
    const Rect R = lerpRect(E, S, z);
    // The screen counts as 192 lines, and a cell is the height of one line at its present size, so
    // the loading pattern shrinks and grows with the screen.
    const double cell = R.height / 192;
    const bool pilot = p >= 0.06 && p < 0.26, data = p >= 0.26 && p < 0.85;
    // L counts picture lines from 0 to 192 and C counts rows from 0 to 24. C starts at p = 0.7,
    // after L is complete at 0.68, so the detail arrives first and the colours follow.
    const double L = smooth((p - 0.26) / (0.68 - 0.26)) * 192;
    const double C = smooth((p - 0.7) / 0.14) * 24;
    const double fade = smooth(zo);

    // The border flickers with the pilot tone's and the data's stripes.
    const Image border = drawnImage(E, [&](draw::BitmapContext& c) {
        c.setFillColor({0.84, 0.84, 0.84, 1});
        c.fillRect(E);
        if (!pilot && !data)
            return;
        const auto n = std::uint64_t(frame);
        // The first stripe starts a random distance below the frame, up to 40 units of H / 300, so
        // the pattern jumps from frame to frame. For a height of 900 that is up to 120 pixels,
        // against pilot stripes of 100.
        double y = E.minY() - seededRandoms(n, 71) * 40 * (H / 300);
        for (std::uint64_t i = 0; y < E.maxY(); ++i) {
            const bool even = i % 2 == 0;
            double height;
            if (pilot) {
                height = H / 9;
                c.setFillColor(even ? draw::Color{0.84, 0, 0, 1} : draw::Color{0, 0.84, 0.84, 1});
            } else {
                // Data stripes are 2 to 9 units high, each with its own random: 6 to 27 pixels for
                // a height of 900. The frame number in the seed redraws them all every frame.
                height = (H / 300) * (2 + 7 * seededRandoms(n + 72, i));
                c.setFillColor(even ? draw::Color{0.84, 0.84, 0, 1} : draw::Color{0, 0, 0.84, 1});
            }
            // A height that is zero, negative or NaN would never carry y to the top, and the loop
            // would not end.
            if (!(height > 0))
                break;
            // The extra half pixel overlaps the next stripe, so no grey line shows between stripes
            // at fractional positions.
            c.fillRect({E.minX(), y, W, height + 0.5});
            y += height;
        }
    });

    Image screen = fittedTo(from, E, R);
    // Before the first line arrives only the outgoing picture is on the screen. If the kernel
    // fails, the incoming picture is used plainly instead.
    if (L > 0) {
        Image loaded = fittedTo(to, E, R);
        if (!loaded.isEmpty() && !loaded.extent().isInfinite()) {
            const Rect l = loaded.extent().rect();
            // The kernel may look up to 8 cells away from the pixel it draws, so its input
            // rectangle is widened by that much on each side.
            const double reach = 8 * cell;
            if (auto clashed = colourClashKernel.apply(
                    l,
                    {loaded.clampedToExtent(), Vec4{f(l.minX()), f(l.maxY()), f(std::max(cell, 1.0)), 0},
                     Vec4{f(std::min(std::floor(L), 1e6)), f(std::min(std::floor(C), 1e6)), 0, 0}},
                    [reach](int, const Rect& r) { return r.insetBy(-reach, -reach); }))
                loaded = *clashed;
        }
        screen = loaded.compositedOver(screen).cropped(R);
    }
    // While the screen grows back, the untreated incoming picture fades in over the loaded one, so
    // the last frames lose the reduced colours.
    if (fade > 0)
        screen = withAlpha(fittedTo(to, E, R), fade).compositedOver(screen).cropped(R);
    return screen.compositedOver(border).cropped(E);
}

// ---------------------------------------------------------------- dot-matrix print

namespace {

using draw::Color;

draw::Gradient evenly(std::initializer_list<Color> colours) { return {colours, {}}; }

const draw::Gradient chrome = evenly({{0.45, 0.46, 0.48, 1}, {0.95, 0.96, 0.97, 1}, {0.62, 0.63, 0.65, 1},
                                      {0.30, 0.31, 0.33, 1}});

// A gradient filling `r` from its top down (or from left to right).
void fillWithGradient(draw::BitmapContext& c, const Rect& r, const draw::Gradient& g, bool across = false,
                      std::optional<draw::Path> shape = std::nullopt)
{
    // A clip stays in force until the state is restored, so without this pair later drawing would
    // be cut to `r`. The gradient's ends come from `r` even when `shape` does the clipping.
    c.saveState();
    if (shape)
        c.clip(*shape);
    else
        c.clipToRect(r);
    if (across)
        c.drawLinearGradient(g, {r.minX(), r.midY()}, {r.maxX(), r.midY()});
    else
        c.drawLinearGradient(g, {r.midX(), r.maxY()}, {r.midX(), r.minY()});
    c.restoreState();
}

void drawPaperBail(draw::BitmapContext& c, const Rect& bar, const Rect& E)
{
    fillWithGradient(c, bar, chrome);
    const double W = E.width, H = E.height;
    // The sheet spans 0.17 to 0.83 of the width, so the outer two rollers sit on its edges. The
    // rollers are taller than the bar and centred on it, so they stick out above and below.
    for (double at : {0.17, 0.39, 0.61, 0.83}) {
        const double x = E.minX() + at * W;
        const Rect roller{x - 0.02 * W, bar.midY() - 0.016 * H, 0.04 * W, 0.032 * H};
        draw::Path shape;
        shape.addRoundedRect(roller, 0.3 * roller.height, 0.3 * roller.height);
        fillWithGradient(c, roller, evenly({{0.32, 0.31, 0.30, 1}, {0.16, 0.15, 0.15, 1}, {0.06, 0.06, 0.06, 1}}),
                         false, shape);
    }
}

// The measures shared by the drawn printer parts, which keeps head and housing lined up with the
// paper. All are absolute picture coordinates except bandH, which is a height. From the bottom up
// the order is trimY, bandBottom, headLine, barY. The numbers have no defaults, so each must be
// set before drawing.
struct Printer {
    Rect E;
    double headX, trimY, bandBottom, headLine, bandH, barY;
};

Image printHeadImage(const Printer& q)
{
    return drawnClearImage(q.E, [&](draw::BitmapContext& c) {
        const double W = q.E.width, H = q.E.height, x = q.headX;
        const Rect carriage{x - 0.13 * W, q.bandBottom - 0.13 * H, 0.26 * W, 0.124 * H};
        draw::Path body;
        body.addRoundedRect(carriage, 0.01 * H, 0.01 * H);
        fillWithGradient(c, carriage,
                         evenly({{0.38, 0.38, 0.40, 1}, {0.12, 0.12, 0.13, 1}, {0.06, 0.06, 0.065, 1},
                                 {0.03, 0.03, 0.035, 1}}),
                         false, body);
        const double r = std::min(0.03 * W, 0.3 * carriage.height);
        for (double sx : {x - 0.09 * W, x + 0.09 * W}) {
            const Point centre{sx, carriage.midY() + 0.012 * H};
            c.setFillColor({0.015, 0.015, 0.015, 1});
            c.fillEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
            c.setStrokeColor({0.3, 0.3, 0.31, 1});
            c.setLineWidth(std::max(0.15 * r, 1.0));
            c.strokeEllipse({centre.x - 0.45 * r, centre.y - 0.45 * r, 0.9 * r, 0.9 * r});
        }
        const double top = carriage.maxY();
        // The nose tapers from the carriage to a flat front reaching 0.15 of a band above
        // headLine, so it covers the band being printed.
        draw::Path nose;
        nose.moveTo({x - 0.11 * W, top});
        nose.lineTo({x - 0.06 * W, q.bandBottom - 0.15 * q.bandH});
        nose.lineTo({x - 0.06 * W, q.headLine + 0.15 * q.bandH});
        nose.lineTo({x + 0.06 * W, q.headLine + 0.15 * q.bandH});
        nose.lineTo({x + 0.06 * W, q.bandBottom - 0.15 * q.bandH});
        nose.lineTo({x + 0.11 * W, top});
        nose.close();
        c.setFillColor({0.035, 0.035, 0.04, 1});
        c.fillPath(nose);
        const double t = std::max(0.002 * H, 1.0);
        c.setFillColor({0.12, 0.12, 0.13, 1});
        c.fillRect({x - 0.06 * W, q.headLine + 0.15 * q.bandH - t, 0.12 * W, t});
        // The barrel starts below trimY, where the front panel painted later hides its lower end.
        // Its top is 0.55 of a band above bandBottom, level with the top of the tip.
        const double barrelBottom = q.trimY - 0.02 * H;
        const Rect barrel{x - 0.03 * W, barrelBottom, 0.06 * W, q.bandBottom + 0.55 * q.bandH - barrelBottom};
        fillWithGradient(c, barrel,
                         evenly({{0.36, 0.37, 0.39, 1}, {0.62, 0.63, 0.66, 1}, {0.33, 0.34, 0.36, 1},
                                 {0.20, 0.20, 0.22, 1}}),
                         true);
        const double s = std::max(0.005 * H, 1.0);
        c.setFillColor({0.10, 0.10, 0.11, 1});
        // The step is at least 1 pixel, which keeps this loop finite on small frames. Each ridge
        // fills 0.45 of a step, leaving the gradient visible between them.
        for (double y = barrelBottom + s; y < q.bandBottom - s; y += s) c.fillRect({barrel.minX(), y, barrel.width, 0.45 * s});
        const Rect tip{x - 0.012 * W, q.bandBottom - 0.1 * q.bandH, 0.024 * W, 0.65 * q.bandH};
        fillWithGradient(c, tip, evenly({{0.75, 0.76, 0.78, 1}, {0.40, 0.41, 0.43, 1}}));
        c.setFillColor({0.85, 0.86, 0.88, 1});
        c.fillRect({barrel.minX(), barrel.maxY() - t, barrel.width, t});
    });
}

Image printerFrontImage(const Printer& q)
{
    return drawnClearImage(q.E, [&](draw::BitmapContext& c) {
        const Rect& E = q.E;
        const double W = E.width, H = E.height;
        fillWithGradient(c, {E.minX(), E.minY(), W, q.trimY - E.minY()},
                         evenly({{0.88, 0.85, 0.77, 1}, {0.82, 0.79, 0.71, 1}, {0.74, 0.71, 0.63, 1}}));
        const double t3 = std::max(0.003 * H, 1.0);
        c.setFillColor({0.95, 0.93, 0.87, 1});
        c.fillRect({E.minX(), q.trimY - t3, W, t3});
        c.setFillColor({0.6, 0.57, 0.5, 1});
        c.fillRect({E.minX(), q.trimY - 0.016 * H, W, std::max(0.002 * H, 1.0)});
        c.setFillColor({0.7, 0.67, 0.6, 1});
        for (double bx : {E.maxX() - 0.2 * W, E.maxX() - 0.14 * W}) {
            draw::Path button;
            button.addRoundedRect({bx, q.trimY - 0.05 * H, 0.045 * W, 0.022 * H}, 0.004 * H, 0.004 * H);
            c.fillPath(button);
        }
        const double r = 0.005 * H;
        c.setFillColor({0.35, 0.95, 0.4, 1});
        // The lamp's centre is 0.039 H below trimY, the middle of the buttons: they start at 0.05
        // and are 0.022 high.
        c.fillEllipse({E.maxX() - 0.06 * W - r, q.trimY - 0.039 * H - r, 2 * r, 2 * r});
    });
}

// The picture over `frame` mapped onto `target`.
Image mappedOnto(const Image& picture, const Rect& frame, const Rect& target)
{
    // Width and height scale separately, so the picture fills `target` exactly and is stretched if
    // the proportions differ; fittedTo crops instead.
    return picture.transformed(AffineTransform::translation(-frame.minX(), -frame.minY())
                                   .then(AffineTransform::scale(target.width / frame.width, target.height / frame.height))
                                   .then(AffineTransform::translation(target.minX(), target.minY())));
}

} // namespace

Image applyDotMatrix(const Image& from, const Image& to, const DotMatrixRecord& r)
{
    const image::Extent& e = from.extent();
    if (e.isEmpty() || e.isInfinite())
        return from;
    const Rect frame = e.rect();
    // The fields are packed in the order the kernel reads them. A pitch below 1 pixel is raised to
    // 1. Both pictures are asked for whole, because the sheets are scaled and moved by the feed.
    auto out = dotMatrixKernel.apply(
        frame,
        {from.clampedToExtent(), to.clampedToExtent(), vec(frame), Vec4{f(r.scale), f(r.top), f(r.gap), f(r.feed)},
         Vec4{f(r.band), f(r.head), f(r.direction), f(std::max(r.pitch, 1.0))}, Vec4{f(r.seed), 0, 0, 0}},
        [frame](int, const Rect&) { return frame; });
    return out.value_or(from);
}

Image renderDotMatrixPrint(const Image& from, const Image& to, std::int64_t frames, double p, const Rect& E)
{
    const double W = E.width, H = E.height;
    // Printing takes p = 0.16 to 0.84 and covers 12 bands. The whole part is the band in progress
    // and the fraction its stage: the head sweeps during the first 0.8 and the paper advances
    // during the rest.
    const double lines = std::clamp((p - 0.16) / 0.68, 0.0, 1.0) * 12;
    const double band = std::min(std::floor(lines), 12.0);
    const double frac = lines - band;
    const bool even = std::fmod(band, 2.0) == 0;
    const double direction = even ? 1 : -1;
    // Odd bands run right to left, so the head starts each band where it ended the last. With
    // lines at 5.2, band is 5 and frac 0.2; the sweep is a quarter done, and reversed it places
    // the head at 0.75 of the page width.
    double headFrac = std::min(frac / 0.8, 1.0);
    if (!even)
        headFrac = 1 - headFrac;
    const double pageH = 0.66 * H, bandH = pageH / 12, pitch = bandH / 8;
    // The feed holds still during the sweep and then eases by one band, reaching the next band's
    // start without a jump. After the twelfth band it equals the page height.
    const double feed = (band + smooth((frac - 0.8) / 0.2)) * bandH;
    const double head = headFrac * 0.66 * W;
    Printer q;
    q.E = E;
    // The record's `top` of 0.74 H is this same line measured from the top of the frame. The two
    // must change together, or the head would print beside the paper's band.
    q.headLine = E.maxY() - 0.74 * H;
    q.bandH = bandH;
    q.bandBottom = q.headLine - bandH;
    q.trimY = q.bandBottom - 0.09 * H;
    q.barY = q.headLine + 1.8 * bandH;
    q.headX = E.minX() + 0.17 * W + head;

    DotMatrixRecord record{0.66, 0.74 * H, 0.06 * H, feed, band, head, direction, pitch, 3.0};
    Image scene = applyDotMatrix(from, to, record);
    // Soft shadows on the paper: one darkening towards the printer's opening, one under the bail.
    // They are blurred as a layer, with extended edges so they don't fade at the frame's sides.
    // The layers then go on from back to front, ending with the housing.
    const Image throat = drawnClearImage(E, [&](draw::BitmapContext& c) {
        const Rect shade{E.minX(), q.bandBottom, W, 0.05 * H};
        c.saveState();
        c.clipToRect(shade);
        c.drawLinearGradient(evenly({{0, 0, 0, 0}, {0, 0, 0, 0.3}}), {shade.midX(), shade.maxY()},
                             {shade.midX(), shade.minY()});
        c.restoreState();
        c.setFillColor({0, 0, 0, 0.35});
        c.fillRect({E.minX(), q.barY - 0.012 * H, W, 0.014 * H});
    });
    scene = transitions::softened(throat.clampedToExtent(), 0.004 * H).cropped(E).compositedOver(scene);
    scene = drawnClearImage(E, [&](draw::BitmapContext& c) { drawPaperBail(c, {E.minX(), q.barY, W, 0.013 * H}, E); })
                .compositedOver(scene);
    scene = drawnClearImage(E, [&](draw::BitmapContext& c) {
                fillWithGradient(c, {E.minX(), E.minY(), W, q.bandBottom - E.minY()},
                                 evenly({{0.2, 0.19, 0.18, 1}, {0.1, 0.095, 0.09, 1}}));
                fillWithGradient(c, {E.minX(), q.trimY + 0.004 * H, W, 0.006 * H}, chrome);
            }).compositedOver(scene);
    if (p >= 0.1 && p <= 0.9) {
        Image headPicture = printHeadImage(q);
        // The head's speed in pixels a frame: bands a frame, divided by the 0.8 of a band the
        // sweep takes, times the page width. With 59 frames and a width of 1920 it is about 466,
        // so the blur is held to its limit of 11.5. Adding 1 prevents a division by zero.
        const double v = (12 / 0.68) / double(std::max<std::int64_t>(frames, 0) + 1) / 0.8 * 0.66 * W;
        if (frac < 0.8 && v > 2 && !headPicture.isEmpty())
            headPicture = image::motionBlur(headPicture, std::min(v / 2, 0.006 * W), 0);
        scene = headPicture.compositedOver(scene);
    }
    scene = printerFrontImage(q).compositedOver(scene);

    // Where the two sheets rest: the outgoing one at the start, a gap of 0.06 H above the print
    // line, and the incoming one at the end, right on it. They must match the record's scale, top
    // and gap, or the overlays below would slip against the printed sheets.
    const Rect pageRect0{E.minX() + 0.17 * W, q.headLine + 0.06 * H, 0.66 * W, 0.66 * H};
    const Rect pageRect1{E.minX() + 0.17 * W, q.headLine, 0.66 * W, 0.66 * H};
    Rect view = E;
    // At p = 0 the view is the outgoing sheet alone, so the frame shows that picture at full size
    // before the view draws back. The clean picture lies over the dotted one and fades by p =
    // 0.12. The end mirrors this, with the view closing in on the incoming sheet by p = 0.97.
    if (p < 0.16) {
        scene = withAlpha(mappedOnto(from, E, pageRect0), 1 - smooth((p - 0.03) / 0.09)).compositedOver(scene);
        view = lerpRect(pageRect0, E, smooth(p / 0.16));
    } else if (p > 0.84) {
        scene = withAlpha(mappedOnto(to, E, pageRect1), smooth((p - 0.86) / 0.09)).compositedOver(scene);
        view = lerpRect(E, pageRect1, smooth((p - 0.84) / 0.13));
    }
    // Maps the view rectangle onto the frame: a view 0.66 of the width is enlarged by 1 / 0.66,
    // and the whole frame is left as it is.
    return scene.cropped(E)
        .transformed(AffineTransform::translation(-view.minX(), -view.minY())
                         .then(AffineTransform::scale(W / view.width, H / view.height))
                         .then(AffineTransform::translation(E.minX(), E.minY())))
        .cropped(E);
}

} // namespace TransitionRenderer

namespace transitions {

// The drops are in pixels of the call's height, while the renderer works on the outgoing picture's
// own extent, so the two are expected to agree. The crop also covers the renderer's early returns.
Drawn drawScreenMelt(const TransitionCall& call)
{
    return TransitionRenderer::renderScreenMelt(call.from, call.to,
                                                TransitionRenderer::meltDrops(call.progress, call.extent.height))
        .cropped(call.extent);
}

Drawn drawMode7Floor(const TransitionCall& call)
{
    return TransitionRenderer::renderMode7Floor(call.from, call.to,
                                                TransitionRenderer::mode7Camera(call.progress, call.extent))
        .cropped(call.extent);
}

Drawn drawTapeLoading(const TransitionCall& call)
{
    return TransitionRenderer::renderTapeLoading(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

Drawn drawDotMatrixPrint(const TransitionCall& call)
{
    return TransitionRenderer::renderDotMatrixPrint(call.from, call.to, call.frames, call.progress, call.extent);
}

// Both the frame numbers and the progress are needed: the blinks are counted in whole frames, and
// everything after them follows p.
Drawn drawBattleSwirl(const TransitionCall& call)
{
    return TransitionRenderer::renderBattleSwirl(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                                 call.extent);
}

} // namespace transitions

} // namespace ravelmoss
