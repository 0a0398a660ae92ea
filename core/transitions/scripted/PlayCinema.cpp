/*
 * Turns a shot into a picture on a cinema screen, seen from behind two rows of spectators, and
 * uses that view to hide a cut. The draw function maps progress to an amount from 0 (shot fills
 * the frame) to 1 (screen at rest) and picks which shot is showing. The render function turns the
 * amount into a zoom, places the shot, and hands it to a kernel with a tiny soft copy, its average
 * colour and the audience mask. The audience is drawn with seeded randoms and cached, so frames
 * differ only in zoom, light and flicker.
 */
#include "core/transitions/scripted/PlayCinema.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "core/transitions/scripted/PropCache.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

namespace ravelmoss {

using image::Image;
using image::Vec4;

namespace playCinema {
namespace {

using std::numbers::pi;




image::KernelOptions auditoriumCheck()
{
    // The arguments follow the order used when the kernel is applied: four pictures, then five
    // vectors. They describe a 64 by 36 frame with the screen at rest, so a change to the kernel's
    // parameters must be made in both places.
    image::KernelOptions o;
    o.testArguments = [](const Image& picture) {
        const Image c = picture.clampedToExtent();
        return std::vector<image::KernelArgument>{c, c, c, c, Vec4{16, 10, 32, 18}, Vec4{-6, 36, 76, 18},
                                                  Vec4{0, 0, 64, 36}, Vec4{0.55f, 1, 1, 0.2f}, Vec4{32, 18, 36, 1}};
    };
    return o;
}

const image::Kernel auditoriumKernel(image::KernelKind::general, "auditorium",
                                     embedded::RavelmossRenderersSources("core/transitions/kernels/auditorium.glsl"),
                                     auditoriumCheck());

// A value to draw into an sRGB bitmap so that it reads back as `linear`.
double encoded(double linear)
{
    // The inverse of the sRGB decoding curve, with its straight piece near black. For example, 0.5
    // is stored as about 0.735 and reads back as 0.5, while 0 and 1 stay as they are.
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// One person, with the context's fill colour, at (x, y) of size s.
void drawSpectator(draw::BitmapContext& c, double x, double y, double s, double tilt, int style, std::uint64_t n)
{
    // Draws depend only on the person's number, so someone looks the same each time they are
    // drawn. Key 1 shapes the shoulders, and the curls use keys from 100, 200 and 300, which stay
    // apart while a style has at most 100 curls.
    auto V = [n](std::uint64_t k) { return seededRandoms(n, k); };
    c.saveState();
    c.translateBy(x, y);
    // Points are scaled first, then turned, then moved, so the figure leans about its own origin
    // at the base of the neck. The shapes below are in units of s with y upwards; the top of the
    // head is at 1.78.
    c.rotateBy(0.4 * tilt);
    c.scaleBy(s, s);
    // The shoulders are a little uneven.
    const double a = 1 + 0.3 * (V(1) - 0.5);
    draw::Path shoulders;
    shoulders.moveTo({-1.35, -1.4});
    shoulders.cubicTo({-1.3, -0.2 * a}, {-0.9, 0.12}, {-0.28, 0.3});
    shoulders.lineTo({0.28, 0.3});
    shoulders.cubicTo({0.9, 0.12}, {1.3, -0.2 / a}, {1.35, -1.4});
    shoulders.close();
    c.fillPath(shoulders);
    draw::Path neck;
    neck.moveTo({-0.27, 0});
    neck.lineTo({-0.22, 0.8});
    neck.lineTo({0.22, 0.8});
    neck.lineTo({0.27, 0});
    neck.close();
    c.fillPath(neck);
    draw::Path head;
    head.moveTo({0, 1.78});
    head.cubicTo({0.3, 1.78}, {0.48, 1.52}, {0.47, 1.2});
    head.cubicTo({0.46, 0.9}, {0.36, 0.7}, {0.24, 0.62});
    head.lineTo({-0.24, 0.62});
    head.cubicTo({-0.36, 0.7}, {-0.46, 0.9}, {-0.47, 1.2});
    head.cubicTo({-0.48, 1.52}, {-0.3, 1.78}, {0, 1.78});
    head.close();
    c.fillPath(head);
    draw::Path ears;
    ears.addEllipse({-0.5, 1.0, 0.1, 0.2});
    ears.addEllipse({0.4, 1.0, 0.1, 0.2});
    c.fillPath(ears);

    // Scatters discs in a ring around the centre, between 0.6 and 1 times D away, with X
    // stretching the ring sideways. Diameters run from 0.6 to 1.2 times E.
    auto curls = [&](int count, Point centre, double D, double X, double E) {
        draw::Path set;
        for (int j = 0; j < count; ++j) {
            const auto k = std::uint64_t(j);
            const double theta = 2 * pi * V(100 + k), rho = D * (0.6 + 0.4 * V(200 + k));
            const double e = E * (0.6 + 0.6 * V(300 + k));
            const Point p{centre.x + X * rho * std::cos(theta), centre.y + rho * std::sin(theta)};
            set.addEllipse({p.x - e / 2, p.y - e / 2, e, e});
        }
        c.fillPath(set);
    };
    // The caller's styles run from 0 to 6; 6 has no case and leaves the head bare.
    switch (style) {
    case 0: curls(40, {0, 1.3}, 0.62, 1.15, 0.36); break;
    case 1:
        c.fillEllipse({-0.14, 0.2, 0.28, 0.7});
        curls(14, {0, 1.3}, 0.5, 1, 0.16);
        break;
    case 2: c.fillEllipse({-0.52, 1.15, 1.04, 0.75}); break;
    case 3: c.fillEllipse({-0.22, 1.62, 0.44, 0.38}); break;
    case 4: {
        draw::Path hair;
        hair.addRoundedRect({-0.58, 0.15, 1.16, 1.55}, 0.55, 0.6);
        c.fillPath(hair);
        // The large sideways stretch flattens the ring into a ragged hem, about 0.54 to each side
        // but only 0.15 up and down.
        curls(10, {0, 0.2}, 0.15, 3.6, 0.2);
        break;
    }
    case 5: curls(16, {0, 1.35}, 0.5, 1, 0.22); break;
    default: break;
    }
    c.restoreState();
}

// The audience, drawn, softened a little and baked once per rectangle, so
// that no frame blurs it again.
Image audienceImage(const Rect& rect)
{
    return TransitionRenderer::cachedPropImage("audience 2", rect, [&] {
        const Image drawn =
            drawnClearImage(rect, [&](draw::BitmapContext& c) { TransitionRenderer::drawAudience(c, rect); });
        // Clamping first keeps the blur from mixing transparency in at the borders. The clamped
        // picture has no bounds, so it is cropped back afterwards.
        return transitions::softened(drawn.clampedToExtent(), 0.0012 * std::min(rect.width, rect.height)).cropped(rect);
    });
}

// Scaling by z about the point c.
AffineTransform scalingAbout(Point c, double z)
{
    // Maps p to z * p + (1 - z) * c, which leaves c in place. With z = 2 and c at 10, 10 stays at
    // 10 and 12 goes to 14.
    return AffineTransform::scale(z, z).then(AffineTransform::translation((1 - z) * c.x, (1 - z) * c.y));
}

} // namespace
} // namespace playCinema

namespace TransitionRenderer {

// Draws a mask rather than colours: green marks people, blue holds a brightness for each person,
// and red marks seats. The farther row, higher and smaller, comes first so that the nearer one
// covers it.
void drawAudience(draw::BitmapContext& c, const Rect& rect)
{
    using namespace playCinema;
    const double W = rect.width, H = rect.height, side = std::min(W, H);
    struct Row {
        double base, unit, pitch;
        int places;
        double offset;
        std::uint64_t seed, person;
    };
    // Places overrun both sides of the frame, so no row ends in view. In the first row, seven
    // pitches span the width, and the nine centres run from -0.15 to 7.85 pitches.
    const Row rows[] = {
        {rect.minY() + 0.2 * H, 0.075 * side, W / 7, 9, 0.35 * (W / 7), 41, 1270},
        {rect.minY() + 0.1 * H, 0.11 * side, W / 5, 7, 0.1 * (W / 5), 17, 526},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < row.places; ++i) {
            // The place index is added to the key, so the key bases must stay farther apart than a
            // row is long. The tightest gap between different traits is 60 to 69, which allows
            // nine places; a tenth would reuse another trait's draw.
            const auto U = [&](std::uint64_t k) { return seededRandoms(row.seed, k + std::uint64_t(i)); };
            // Leaves roughly 15 % of the places empty.
            if (!(U(9) > 0.15))
                continue;
            const double x0 = rect.minX() + row.pitch * (i - 0.5) + row.offset;
            // The product of two draws favours dim people, averaging about a quarter. It is
            // encoded because the bitmap is sRGB and the value should read back linear.
            c.setFillColor({0, 1, encoded(U(59) * U(60)), 1});
            drawSpectator(c, x0 + row.pitch * (U(19) - 0.5) * 0.25, row.base + row.unit * (U(69) - 0.5) * 0.5,
                          row.unit * (0.85 + 0.3 * U(39)), (U(29) - 0.5) * 0.3, int(std::floor(7 * U(49))),
                          row.person + std::uint64_t(i));
        }
        // A seat back for every place, taken or not, hiding the bodies.
        c.setFillColor({1, 0, 0, 1});
        for (int i = 0; i < row.places; ++i) {
            const double x0 = rect.minX() + row.pitch * (i - 0.5) + row.offset;
            // High enough to hide the flat cut under the shoulders. Even for the smallest figure,
            // shifted up the most, that cut is at 0.25 - 1.4 * 0.85 = -0.94 units, below the seat
            // top at -0.8.
            const double top = row.base - 0.8 * row.unit;
            // Far below the frame, so the rounded lower corners stay out of sight.
            const double bottom = rect.minY() - side;
            draw::Path seat;
            seat.addRoundedRect({x0 - 0.46 * row.pitch, bottom, 0.92 * row.pitch, top - bottom}, 0.14 * row.pitch,
                                0.45 * row.unit);
            c.fillPath(seat);
        }
    }
}

// Between 0.98 and 1.02, and fixed by the frame number, so rendering a frame again gives the same
// light.
double cinemaFlicker(std::int64_t frame) { return 1 + 0.04 * (seededRandoms(std::uint64_t(frame), 9) - 0.5); }

Image renderInTheCinema(const Image& picture, const Rect& rect, double amount, double beam, double time,
                        double flicker)
{
    using namespace playCinema;
    using namespace scripted;
    // At zero the screen fills the frame exactly, so handing back the picture itself causes no
    // jump. Written as a negation, the test also catches a NaN amount.
    if (!(amount > 0.001))
        return picture;
    // Has to come before the divisions by width and height below.
    if (rect.isEmpty() || !rect.isFinite())
        return picture;
    const double W = rect.width, H = rect.height, side = std::min(W, H);
    const double midX = rect.midX(), midY = rect.midY();
    // The screen at rest: half the frame, its centre at 57 % of the height.
    const Rect S{midX - W / 4, rect.minY() + 0.57 * H - H / 4, W / 2, H / 2};
    const double k = W / S.width;
    // The one point that stays still while the resting screen grows to the full frame. With k = 2
    // it is at mid-width and 64 % of the height: the screen's lower edge, at 32 %, then moves to
    // 0.64 - 2 * 0.32 = 0.
    const Point c{(midX - k * S.midX()) / (1 - k), (midY - k * S.midY()) / (1 - k)};
    // Interpolates the logarithm of the zoom, so equal steps of the amount change the size by
    // equal ratios. The zoom is 2 at amount 0, about 1.41 at 0.5 and 1 at rest.
    const double z = std::exp((1 - amount) * std::log(k));
    const AffineTransform T1 = scalingAbout(c, z);
    // The audience is nearer the camera and moves more.
    const AffineTransform T2 = scalingAbout(c, std::pow(z, 1.6));
    const Rect screen = T1.apply(S);
    const Rect near = T1.apply(Rect{midX - 0.6 * W, rect.maxY(), 1.2 * W, 0.5 * H});

    const Image onScreen = picture.transformed(AffineTransform::translation(-rect.minX(), -rect.minY())
                                                   .then(AffineTransform::scale(screen.width / W, screen.height / H))
                                                   .then(AffineTransform::translation(screen.minX(), screen.minY())));
    // Without the kernel, the shot still shrinks and grows, just with no auditorium around it. The
    // later failures fall back to the same picture.
    if (!auditoriumKernel.available())
        return onScreen.cropped(rect);

    // The light in the beam comes from a copy 40 pixels wide.
    const Rect tinyRect{0, 0, 40, 40 * H / W};
    const Image tiny =
        transitions::softened(image::lanczosScaleTransform(picture, 40 / W).clampedToExtent(), 1.5).cropped(tinyRect);
    const auto average = image::areaAverage(picture, rect);
    if (!average || average->isEmpty() || average->extent().isInfinite())
        return onScreen.cropped(rect);
    const Rect averageRect = average->extent().rect();
    const Image audience = audienceImage(rect).transformed(T2);
    // Reaches full strength at a fifth of the pull-back, so the auditorium's effect comes in
    // gradually from the plain shot.
    const double fade = smooth(amount / 0.2);
    const double rim = 0.004 * side;
    auto out = auditoriumKernel.apply(
        rect,
        {onScreen.clampedToExtent(), tiny.clampedToExtent(), average->clampedToExtent(), audience.clampedToExtent(),
         scripted::vec(screen), scripted::vec(near), scripted::vec(tinyRect),
         Vec4{f(beam), f(time), f(flicker), f(rim)},
         Vec4{f(averageRect.midX()), f(averageRect.midY()), f(side), f(fade)}},
        [tinyRect, averageRect, rim](int index, const Rect& r) {
            switch (index) {
            case 1: return tinyRect;
            case 2: return averageRect;
            case 3: return r.insetBy(-2 * rim, -2 * rim);
            default: return r;
            }
        });
    if (!out)
        return onScreen.cropped(rect);
    return out->cropped(rect);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawInTheCinema(const TransitionCall& call)
{
    using namespace scripted;
    const double p = call.progress;
    const std::int64_t n = call.frameIndex();
    // Pulls back over the first 36 %, pushes in over the last.
    const double amount = p < 0.5 ? smooth(p / 0.36) : 1 - smooth((p - 0.64) / 0.36);
    return TransitionRenderer::renderInTheCinema(p < 0.5 ? call.from : call.to, call.extent, amount, 0.55,
                                                 double(n) / 24, TransitionRenderer::cinemaFlicker(n));
}

} // namespace transitions

} // namespace ravelmoss
