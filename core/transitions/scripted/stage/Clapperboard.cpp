/*
 * Draws a slate that rises into view, claps shut on the cut and swings away to the left.
 * slateParts paints the board and the hinged stick once per size and caches them. For each frame
 * renderClapperboard turns the stick about its hinge, lights the joined card through slateCard,
 * places it with slatePlacement, blurs it along its motion and tints it by the picture behind.
 * Entry and exit follow progress, while the clap, the jolt and the cut are counted in frames from
 * the same middle frame, so frame and progress have to describe the same moment.
 */
#include "core/transitions/scripted/stage/Clapperboard.h"

#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/stage/internal/StagePasses.h"

#include "core/effects/CameraAndCinemaLensKernels.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/foundation/BoundedCache.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace Clapperboard {

using TransitionRenderer::SlateParts;
using scripted::smooth;

namespace {

constexpr draw::Color chalk{0.93, 0.93, 0.90, 1.0};

// Falls back from the named font to the system font, and to an empty line if neither can be had.
// The lower bound keeps the font size above zero for tiny slates.
draw::TextLine textLine(std::string_view text, std::string_view fontName, double size, draw::Color colour)
{
    auto font = draw::Font::withPostScriptName(fontName, std::max(size, 0.01));
    if (!font)
        font = draw::Font::system(std::max(size, 0.01));
    if (!font)
        return {};
    return draw::TextLine::make(draw::AttributedText(text, draw::TextStyle(*font, colour)));
}

void drawClapperStick(draw::BitmapContext& c, const Rect& r, double slant, double s)
{
    draw::Path outline;
    outline.addRoundedRect(r, 0.006 * s, 0.006 * s);
    c.saveState();
    c.clip(outline);
    c.setFillColor(draw::Color::grey(0.06));
    c.fillRect(r);
    const double a = 1.15 * r.height;
    draw::Path stripes;
    // Stripes are a wide and start 2 a apart, so light and dark bands are equal. The loop begins
    // two heights before the stick and runs one height past it, because a stripe's upper end is
    // shifted by a full height to either side and would otherwise leave a corner bare.
    for (double x0 = r.minX() - 2 * r.height; x0 < r.maxX() + r.height; x0 += 2 * a) {
        stripes.moveTo({x0, r.minY()});
        stripes.lineTo({x0 + a, r.minY()});
        stripes.lineTo({x0 + a + slant * r.height, r.maxY()});
        stripes.lineTo({x0 + slant * r.height, r.maxY()});
        stripes.close();
    }
    c.setFillColor({0.94, 0.94, 0.91, 1});
    c.fillPath(stripes);
    const draw::GradientExtension both{true, true};
    c.drawLinearGradient({{{1, 1, 1, 0.28}, {1, 1, 1, 0}}, {}}, {0, r.maxY()}, {0, r.maxY() - 0.35 * r.height}, both);
    c.drawLinearGradient({{{0, 0, 0, 0.45}, {0, 0, 0, 0}}, {}}, {0, r.minY()}, {0, r.minY() + 0.4 * r.height}, both);
    // Drops the clip before the outline is stroked; with it still set, the outer half of the line
    // would be cut off.
    c.restoreState();
    c.setStrokeColor(draw::Color::grey(0, 0.7));
    c.setLineWidth(std::max(0.002 * s, 1.0));
    c.strokePath(outline);
}

// Paints the board from 0 to h and the fixed stick on top of it, from h to h + t. All measures are
// shares of s, so the slate looks alike at every size.
void drawSlate(draw::BitmapContext& c, double w, double h, double s, double t)
{
    const Rect board{0, 0, w, h};
    draw::Path boardPath;
    boardPath.addRoundedRect(board, 0.014 * s, 0.014 * s);
    const draw::GradientExtension both{true, true};
    c.saveState();
    c.clip(boardPath);
    c.drawLinearGradient({{{0.20, 0.20, 0.21, 1}, {0.12, 0.12, 0.13, 1}}, {}}, {0, h}, {0, 0}, both);
    c.drawLinearGradient({{{1, 1, 1, 0.09}, {1, 1, 1, 0}}, {}}, {0, h}, {0.45 * w, 0.35 * h}, both);
    c.restoreState();
    c.setStrokeColor(draw::Color::grey(1, 0.16));
    c.setLineWidth(0.004 * s);
    c.strokePath(boardPath);

    const Rect face = board.insetBy(0.03 * s, 0.03 * s);
    const double W = face.width, H = face.height, minX = face.minX(), maxX = face.maxX();
    c.setStrokeColor(chalk);
    c.setLineWidth(0.005 * s);
    c.strokeRect(face);
    double row[6];
    row[0] = face.maxY();
    // The shares add up to 1, which puts row[5] on the lower edge of the face. Change one and
    // another has to give way.
    const double bands[5] = {0.20, 0.38, 0.14, 0.14, 0.14};
    for (int i = 1; i <= 5; ++i)
        row[i] = row[i - 1] - bands[i - 1] * H;
    draw::Path grid;
    // Only the four inner lines are drawn, as the frame around the face already supplies the outer
    // two.
    for (int i = 1; i <= 4; ++i) {
        grid.moveTo({minX, row[i]});
        grid.lineTo({maxX, row[i]});
    }
    for (double x : {minX + W / 3, minX + 2 * W / 3}) {
        grid.moveTo({x, row[1]});
        grid.lineTo({x, row[2]});
    }
    grid.moveTo({minX + W / 2, row[4]});
    grid.lineTo({minX + W / 2, row[5]});
    c.strokePath(grid);

    struct Field {
        const char* label;
        Rect cell;
        const char* value;
        // Font size as a share of s.
        double size;
    };
    const Field fields[] = {
        {"PROD.", {minX, row[1], W, row[0] - row[1]}, "Velvet Harbour", 0.06},
        {"ROLL", {minX, row[2], W / 3, row[1] - row[2]}, "A12", 0.105},
        {"SCENE", {minX + W / 3, row[2], (minX + 2 * W / 3) - (minX + W / 3), row[1] - row[2]}, "24B", 0.105},
        {"TAKE", {minX + 2 * W / 3, row[2], maxX - (minX + 2 * W / 3), row[1] - row[2]}, "3", 0.12},
        {"DIRECTOR", {minX, row[3], W, row[2] - row[3]}, "M. Okafor", 0.05},
        {"CAMERA", {minX, row[4], W, row[3] - row[4]}, "J. Lindqvist", 0.05},
        {"DATE", {minX, row[5], W / 2, row[4] - row[5]}, "10\u00b728\u00b726", 0.048},
        {"SOUND", {minX + W / 2, row[5], maxX - (minX + W / 2), row[4] - row[5]}, "sync", 0.048},
    };
    struct Ghost {
        const char* text;
        // An index into fields, so reordering that table moves the ghosts to other cells.
        int field;
        double size, dx, dy;
    };
    const Ghost ghosts[] = {{"A11", 1, 0.10, -0.06, 0.12},
                            {"23A", 2, 0.10, 0.05, -0.05},
                            {"7", 3, 0.12, -0.12, 0.08},
                            {"10\u00b727\u00b726", 6, 0.045, 0.08, 0.20}};
    // Faint, blurred remains of earlier writing, drawn before the values so that they lie beneath
    // them. Offsets count from a quarter of the cell: "A11" starts at 0.19 of its width and 0.37
    // of its height.
    for (const Ghost& g : ghosts) {
        const Rect& cell = fields[g.field].cell;
        c.saveState();
        c.setShadow(draw::Shadow{{0, 0}, 0.012 * s, draw::Color::grey(1, 0.12)});
        c.drawTextLine(textLine(g.text, "MarkerFelt-Wide", s * g.size, draw::Color::grey(1, 0.05)),
                       {cell.minX() + (g.dx + 0.25) * cell.width, cell.minY() + (g.dy + 0.25) * cell.height});
        c.restoreState();
    }
    const double L = 0.026 * s, m = 0.012 * s;
    for (const Field& field : fields) {
        const Rect& cell = field.cell;
        c.drawTextLine(textLine(field.label, "HelveticaNeue-CondensedBold", L, chalk),
                       {cell.minX() + m, cell.maxY() - m - 0.8 * L});
        const draw::TextLine value = textLine(field.value, "MarkerFelt-Wide", s * field.size, {0.97, 0.97, 0.95, 0.95});
        // Only the band of 0.38 H passes this test, so roll, scene and take are centred. The other
        // values start to the right of their labels.
        const bool centred = cell.height > 0.3 * H;
        const double x = centred ? cell.midX() - value.width / 2 : cell.minX() + m + 4.6 * L;
        c.saveState();
        // Moves the origin to the start of the text first, so that the slight turn happens about
        // that point and not about the corner of the canvas.
        c.translateBy(x, cell.minY() + 0.22 * cell.height);
        c.rotateBy(centred ? 0.03 : 0.015);
        c.drawTextLine(value, {0, 0});
        c.restoreState();
    }
    drawClapperStick(c, {0, h, w, t}, 1, s);
}

// A handful of sizes at most are in use at once (preview, export, icons).
foundation::BoundedCache<double, SlateParts>& slates()
{
    // The key is the exact double, so sizes that differ only by rounding are drawn and kept
    // separately.
    static foundation::BoundedCache<double, SlateParts> cache(8);
    return cache;
}

// Gives the transform from the slate's canvas to the picture for progress q. It is also called for
// the previous frame, so it must depend on its arguments alone.
AffineTransform slatePlacement(double q, std::int64_t frame, std::int64_t clap, const Rect& extent, Size canvas)
{
    const double W = extent.width, H = extent.height;
    const double a = smooth(q / 0.24), e = a - 1;
    // Goes from 1 at a = 0 to 0 at a = 1, dipping to about -0.07 on the way. The slate therefore
    // starts 1.15 H too low, rises about 0.08 H too far and sinks back into place.
    const double k = -(2.4 * e * e * e + 1.4 * e * e);
    double dy = -1.15 * H * k;
    const std::int64_t since = frame - clap;
    // The clap knocks the slate down by 0.008 H, easing over four frames: at H = 1080 that is
    // 8.64, 6.48, 4.32 and 2.16 pixels.
    if (since >= 0 && since <= 3)
        dy += -0.008 * H * double(4 - since) * 0.25;
    const double b = smooth((q - 0.64) / (0.84 - 0.64));
    // Squaring makes the exit start gently. At x = 1 the slate has moved 1.45 W to the left and
    // 0.3 H down.
    const double x = b * b;
    const double cx = extent.midX() + 0.04 * W + 0.05 * W * k - 1.45 * W * x;
    const double cy = extent.midY() - 0.02 * H + dy - 0.3 * H * x;
    const double tilt = -0.22 * (1 - a) - 0.06 + 0.4 * x;
    // The canvas centre is brought to the origin before turning, so the tilt is about the slate's
    // middle and does not shift it.
    return AffineTransform::translation(-canvas.width / 2, -canvas.height / 2)
        .then(AffineTransform::rotation(tilt))
        .then(AffineTransform::translation(cx, cy));
}

// Opening of the stick in radians, with d the frames left until the clap. It falls ever faster,
// 0.5, 0.469, 0.375, 0.219 and 0 for d = 4 to 0, then bounces to 0.04 for one frame and stays
// shut.
double stickAngle(std::int64_t d)
{
    if (d >= 4)
        return 0.5;
    if (d >= 1) {
        const double u = double(4 - d) / 4;
        return (1 - u * u) * 0.5;
    }
    return d == -1 ? 0.04 : 0.0;
}

} // namespace

} // namespace Clapperboard

namespace TransitionRenderer {

Image slateCard(const Image& slate, double w, double h)
{
    if (slate.isEmpty())
        return slate;
    const Rect e = slate.extent().rect();
    // The slate's own colours, opaque: flattened over black they would carry
    // its alpha already, and the blend below weighs them by it again, which
    // darkens every soft edge by its coverage.
    const Image flat = slate.unpremultiplied().settingAlphaOne().cropped(e);
    // White is the fallback: multiplying by it leaves the slate's colours as they are when no
    // gradient can be made.
    Image light = Image::constant({1, 1, 1, 1}).cropped(e);
    if (auto g = image::linearGradient({0.05 * w, h, 0, 0}, {w, 0, 0, 0}, image::colorFromSRGB(1.25, 1.2, 1.1),
                                       image::colorFromSRGB(0.62, 0.62, 0.68)))
        light = g->cropped(e);
    const Image lit = image::multiplyCompositing(flat, light);
    return image::blendWithAlphaMask(lit, Image(), slate).cropped(e);
}

SlateParts slateParts(double s)
{
    using namespace Clapperboard;
    return slates().valueOrMake(s, [s] {
    const double w = 0.8 * s, h = 0.56 * s, t = 0.085 * s;
    const Rect canvas{0, 0, w, h + 2 * t};
    SlateParts parts;
    // The hinge lies on the seam between the two sticks, near their left end, so the closed stick
    // rests on the fixed one.
    parts.hinge = {0.62 * t, h + t};
    parts.size = {canvas.width, canvas.height};
    // For an infinite or NaN size nothing is drawn and both images stay empty, which
    // renderClapperboard handles by showing the picture alone.
    if (std::isfinite(s)) {
        parts.board = drawnClearImage(canvas, [&](draw::BitmapContext& c) { drawSlate(c, w, h, s, t); });
        parts.top = drawnClearImage(canvas, [&](draw::BitmapContext& c) {
            // Slants against the fixed stick's stripes, so that the two form chevrons when closed.
            drawClapperStick(c, {0, h + t, w, t}, -1, s);
            const double r = 0.3 * t;
            const Point hinge = parts.hinge;
            draw::Path pin;
            pin.addEllipse({hinge.x - r, hinge.y - r, 2 * r, 2 * r});
            c.saveState();
            c.clip(pin);
            c.drawRadialGradient({{{0.92, 0.92, 0.90, 1}, {0.55, 0.55, 0.56, 1}, {0.22, 0.22, 0.24, 1}}, {0, 0.45, 1}},
                                 {hinge.x - 0.35 * r, hinge.y + 0.35 * r}, 0, hinge, r, {false, true});
            c.restoreState();
            c.setStrokeColor(draw::Color::grey(0.05, 0.8));
            c.setLineWidth(std::max(0.002 * s, 1.0));
            c.strokePath(pin);
        });
    }
    return parts;
    });
}

Image renderClapperboard(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                         const Rect& extent)
{
    using namespace Clapperboard;
    const double W = extent.width, H = extent.height;
    // The slate is 0.8 s wide, so the limit of 1.05 W keeps it within 0.84 W in a tall, narrow
    // picture.
    const SlateParts parts = slateParts(std::min(1.05 * W, H));
    const std::int64_t clap = std::int64_t(double(frames) / 2);
    const double angle = stickAngle(clap - frame);
    const AffineTransform turn = AffineTransform::translation(-parts.hinge.x, -parts.hinge.y)
                                     .then(AffineTransform::rotation(angle))
                                     .then(AffineTransform::translation(parts.hinge.x, parts.hinge.y));
    const Image slate = parts.top.isEmpty() ? parts.board : parts.top.transformed(turn).compositedOver(parts.board);
    const Image card = slateCard(slate, parts.size.width, parts.size.height);

    const AffineTransform now = slatePlacement(p, frame, clap, extent, parts.size);
    // Where the slate was one frame ago. Both progress and frame step back, so the jolt counts as
    // motion too. The max avoids dividing by zero.
    const AffineTransform before =
        slatePlacement(p - 1.0 / double(std::max<std::int64_t>(frames, 1)), frame - 1, clap, extent, parts.size);
    Image placed = card.transformed(now);
    const Point centre{parts.size.width / 2, parts.size.height / 2};
    const Point a = now.apply(centre), b = before.apply(centre);
    const double dx = a.x - b.x, dy = a.y - b.y, dist = std::hypot(dx, dy);
    // Movement of up to 0.004 H stays sharp. Beyond that the blur is half the distance, at most
    // 0.25 H: the first jolt of 8.64 pixels at H = 1080 gives 4.32, while the recovery steps of
    // 2.16 give none.
    if (dist > 0.004 * H && !placed.isEmpty())
        placed = image::motionBlur(placed, float(std::min(0.5 * dist, 0.25 * H)), float(std::atan2(dy, dx)));

    // The cut falls on the frame where stickAngle first returns 0, so picture and clap change
    // together.
    const Image& behind = frame < clap ? from : to;
    if (placed.isEmpty())
        return behind.cropped(extent);
    image::ColorMatrixVectors m;
    m.r = {0.45, 0, 0, 0};
    m.g = {0, 0.45, 0, 0};
    m.b = {0, 0, 0.45, 0};
    // The card is lit by 0.62 plus 0.45 of the average colour behind it: black gives 0.62, an
    // average of 0.8 gives 0.98. Without an average the plain 0.62 remains.
    m.bias = {0.62, 0.62, 0.62, 0};
    Image light = Image::constant({0.62f, 0.62f, 0.62f, 1}).cropped(extent);
    if (auto average = image::areaAverage(behind, extent))
        light = image::colorMatrix(average->clampedToExtent().cropped(extent), m);
    // The product keeps the card's own (premultiplied) alpha, so it goes over
    // the picture as it is: blending it in again by the card's alpha would
    // weigh its soft edges twice and leave them part transparent.
    const Image lit = image::multiplyCompositing(placed, light);
    return lit.compositedOver(behind).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawClapperboard(const TransitionCall& call)
{
    using namespace Clapperboard;
    return TransitionRenderer::renderClapperboard(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                                  call.extent);
}

} // namespace transitions

} // namespace ravelmoss
