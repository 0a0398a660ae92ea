/*
 * Renders one frame of the transition from its progress alone, apart from the steadied face
 * position. The entry function finds the face, fills a scene with timing envelopes, then grades
 * and blooms the outgoing picture and draws the display layers. Before progress 0.24 these are
 * composited at once; from then on the search step adds the strip of tiles, the match with its
 * card, and the glints, and does the compositing itself. The match finally zooms until the
 * incoming picture fills the frame. The scene is passed read-only to the passes, so its envelopes
 * must be set before the first of them runs.
 */
#include "core/transitions/scripted/FaceRecognitionTransition.h"

#include "RavelmossRenderSources.h"
#include "RavelmossRenderersSources.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/scripted/FaceRecognitionDisplay.h"
#include "core/transitions/scripted/FaceRecognitionKit.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/FilterProgramText.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace ravelmoss {

using image::Image;

namespace {

// The filter text is placed ahead of the kernel's own text. This string must also stay above the
// kernel below, which is built from it during static initialisation.
const std::string layersSource = image::filterProgramText({"ColorMatrix", "BlendScreen"})
    + std::string(embedded::RavelmossRenderSources("core/render/kernels/hdrScreen.glsl")) + "\n"
    + std::string(embedded::RavelmossRenderersSources("core/transitions/kernels/recognitionLayers.glsl"));
const image::Kernel layersKernel(image::KernelKind::color, "recognitionLayers", layersSource, image::withoutPrelude());

using scripted::smooth01;

constexpr draw::Color colourA{0.85, 0.95, 1.0, 1};
constexpr draw::Color colourB{0.45, 0.85, 1.0, 1};

// Replaces the alpha rather than multiplying it, so a colour that is already dim does not get
// dimmer still.
draw::Color alpha(draw::Color c, double a)
{
    c.alpha = a;
    return c;
}

// The size floor keeps a tiny or zero extent from asking for a font of size 0. Without the named
// face, the system font stands in at the same size, so text widths can differ between machines.
std::optional<draw::Font> font(std::string_view postScriptName, double size)
{
    size = std::max(size, 0.01);
    if (auto named = draw::Font::withPostScriptName(postScriptName, size))
        return named;
    return draw::Font::system(size);
}

Image moved(const Image& picture, const AffineTransform& transform) { return picture.transformed(transform); }

// What the passes of one frame share.
struct Scene {
    // Held by reference: the scene must not outlive the two pictures given to the render call.
    const Image& from;
    const Image& to;
    std::int64_t n;
    double p;
    Rect extent;
    double W, H, cx, cy, m, u;
    std::optional<draw::Font> label, small, numeric;
    // The envelopes: scan strength, lock-on, scroll, identification, zoom,
    // card highlight and glints.
    double s, k, e, g, c, h, L;
    Rect faceBox;

    // Eased progress through a window that starts at a and lasts w. For ramp(0.24, 0.38) the
    // window ends at p = 0.62, and at p = 0.43 it is half way through. The width must not be zero.
    double ramp(double a, double w) const { return smooth01((p - a) / w); }
};

// The cold picture lifted by a soft bloom of its highlights, computed at a
// quarter of the size.
Image bloomed(const Scene& f, const Image& G)
{
    const Image small = moved(G, AffineTransform::scale(0.25, 0.25));
    // Lower brightness and strong contrast leave mainly the highlights. The edge pixels are then
    // extended outwards so that the blur does not mix in transparency and darken the border; the
    // crop after enlarging makes the picture finite again.
    const Image bright = image::colorClamp(image::colorControls(small, 1, -0.35, 2.5)).clampedToExtent();
    // The screen's amount scales the light: done at a quarter of the size,
    // before the enlargement, it spares a full-frame pass.
    const double amount = std::min(0.35 * f.s, 1.0);
    image::ColorMatrixVectors dimmed;
    dimmed.r = {amount, 0, 0, 0};
    dimmed.g = {0, amount, 0, 0};
    dimmed.b = {0, 0, amount, 0};
    // The radius is in quarter-size pixels: for m = 1080 it is 5.4 here and about 21.6 once
    // enlarged.
    const Image soft = image::colorMatrix(image::gaussianBlur(bright, 0.005 * f.m), dimmed);
    return screenBlend(moved(soft, AffineTransform::scale(4, 4)).cropped(f.extent), G, 1);
}

// A faint drifting glare, drawn and blurred at a quarter of the size; the
// empty image when it cannot be drawn.
Image glare(const Scene& f)
{
    // Rounded up to whole pixels, so the way back is not exactly 4: a width of 1918 gives 480 and
    // is enlarged by 1918 / 480, which fills the extent without a gap or overhang.
    const Rect glareRect{0, 0, std::ceil(f.W / 4), std::ceil(f.H / 4)};
    const Image bands = drawnClearImage(glareRect, [&](draw::BitmapContext& c) { drawGlareBands(c, glareRect, f.p); });
    if (bands.isEmpty())
        return bands;
    return moved(image::gaussianBlur(bands, 3), AffineTransform::scale(f.W / glareRect.width, f.H / glareRect.height)
                                                   .then(AffineTransform::translation(f.extent.x, f.extent.y)))
        .cropped(f.extent);
}

// What is laid over the graded picture, bottom first; any may be empty. The
// glare, the header and the display fade with the scan strength; the two
// glints are screened on top with their own strength.
struct Layers {
    Image glare, header, display, strip, match;
    Image glints[2];
    double glintStrength = 0;
};

Image laidOver(const Scene& f, const Image& G, const Layers& l)
{
    const bool glints = l.glintStrength > 0 && (!l.glints[0].isEmpty() || !l.glints[1].isEmpty());
    if (l.glare.isEmpty() && l.header.isEmpty() && l.display.isEmpty() && l.strip.isEmpty() && l.match.isEmpty()
        && !glints)
        return G;
    // The kernel takes a fixed set of inputs, so an empty layer is replaced by a clear picture
    // rather than left out.
    const auto orClear = [](const Image& layer) { return layer.isEmpty() ? Image::constant({0, 0, 0, 0}) : layer; };
    // Light above white is kept as screenBlend keeps it at this headroom.
    const float highRange = image::renderHeadroom() > 1.0 ? 1.0f : 0.0f;
    if (auto out = layersKernel.apply(
            f.extent, {G, orClear(l.glare), orClear(l.header), orClear(l.display), orClear(l.strip), orClear(l.match),
                       orClear(l.glints[0]), orClear(l.glints[1]),
                       image::Vec3{float(f.s), float(glints ? l.glintStrength : 0.0), highRange}}))
        return *out;
    // One layer at a time when the one-pass kernel is unavailable.
    Image out = G;
    // Same order and strengths as the layer list describes, bottom first. The strip and match
    // carry their own alpha already and are not faded by the scan strength.
    for (const Image* faded : {&l.glare, &l.header, &l.display})
        if (!faded->isEmpty())
            out = withAlpha(*faded, f.s).compositedOver(out);
    out = l.match.compositedOver(l.strip.compositedOver(out));
    for (const Image& glint : l.glints)
        if (!glint.isEmpty())
            out = screenBlend(glint, out, l.glintStrength);
    return out;
}

// The strip along the top: a rule fading in and out at its ends, two
// running clocks and a code.
Image headerStrip(const Scene& f)
{
    const Rect& E = f.extent;
    const Rect strip = Rect{E.minX(), E.maxY() - 3.2 * f.u, f.W, 3.2 * f.u}.integral();
    const double u = f.u, y0 = E.maxY() - 0.9 * u;
    return drawnClearImage(strip, [&](draw::BitmapContext& c) {
        c.saveState();
        // The gradient runs along the rule but has no thickness of its own; this clip cuts it to a
        // line at least 2 pixels high. The saved state is restored before the text, which would
        // otherwise be clipped too.
        c.clipToRect({E.minX() + 0.04 * f.W, y0 - std::max(0.07 * u, 1.0), 0.92 * f.W, std::max(0.14 * u, 2.0)});
        const draw::Gradient rule{{alpha(colourB, 0), colourB, colourA, colourB, alpha(colourB, 0)},
                                  {0, 0.25, 0.55, 0.85, 1}};
        c.drawLinearGradient(rule, {E.minX() + 0.04 * f.W, y0}, {E.maxX() - 0.04 * f.W, y0});
        c.restoreState();
        const draw::Color dim = alpha(colourA, 0.45);
        // Both clocks advance with the frame number from different starting times, so they run in
        // step and show different readings.
        drawHudText(c, timecodeText(true, f.n, 290782.8), f.numeric, dim, {E.minX() + 1.2 * u, y0 - 1.4 * u});
        drawHudText(c, timecodeText(true, f.n, 766.0), f.numeric, dim, {E.minX() + 0.32 * f.W, y0 - 1.4 * u});
        drawHudText(c, "02.33 [TMX]", f.small, dim, {E.maxX() - 1.2 * u, y0 - 1.4 * u}, true);
    });
}

Image display(const Scene& f, const std::optional<FaceFinder::Face>& face)
{
    // The margin shrinks from 0.68 to 0.18 of the face box as the lock-on envelope falls from 1 to
    // 0. A face 200 wide thus has 136 on each side at first and 36 at the end.
    const double q = 0.5 * f.k + 0.18;
    const Rect D = f.faceBox.insetBy(-q * f.faceBox.width, -q * f.faceBox.height);
    // The extra room beyond the box is for the labels, clock and status lines. A face outside the
    // frame leaves nothing to draw, hence the test before rounding to whole pixels.
    Rect region = D.insetBy(-7 * f.u, -5 * f.u).intersection(f.extent);
    if (region.isEmpty())
        return Image();
    region = region.integral();
    // Filled by position: the fonts go numeric, small, label here, the reverse of their order in
    // Scene. A swap would compile without complaint.
    RecognitionDisplay d{colourA, colourB, alpha(colourA, 0.45), f.numeric, f.small, f.label, f.n, face, region,
                         f.m,     D,       f.p,                  f.u,       f.faceBox, f.extent, f.p >= 0.62};
    return recognitionDisplayImage(d);
}

// ------------------------------------------------------------------ search and match

struct Tile {
    int index;
    Rect rect;
    double alpha;
};

void drawTileFrames(draw::BitmapContext& c, const std::vector<Tile>& tiles, double m, draw::Color stroke, double u,
                    draw::Color text, const std::optional<draw::Font>& numeric)
{
    for (const Tile& t : tiles) {
        const Rect& R = t.rect;
        c.setLineWidth(std::max(0.0014 * m, 1.0));
        c.setStrokeColor(alpha(stroke, 0.7 * t.alpha));
        c.strokeRect(R);
        c.setLineWidth(std::max(0.003 * m, 1.5));
        c.setStrokeColor(alpha(stroke, t.alpha));
        draw::Path top;
        top.addLines({{R.minX(), R.maxY()}, {R.maxX(), R.maxY()}});
        c.strokePath(top);
        char code[32];
        // Seeded by the tile's index alone, so a tile keeps its code from frame to frame while it
        // moves. Index 6, for instance, takes the letter K.
        const int number = static_cast<int>(9999 * seededRandoms(std::uint64_t(t.index), 11));
        std::snprintf(code, sizeof code, "%04d-%c", number, "ACKR"[t.index % 4]);
        drawHudText(c, code, numeric, alpha(text, 0.45 * t.alpha), {R.minX(), R.minY() - 0.85 * u});
    }
}

// The identity card beside the slot, the frame round the slot and the clock
// above it, in the bitmap over `area`.
Image identityCard(const Scene& f, const Rect& slot, const Rect& F, const Rect& C)
{
    const double u = f.u, n0 = 0.8 * u, lw = std::max(0.0014 * f.m, 1.0), h = f.h;
    // Room for the clock above the frame and for the outer outline, which both lie outside the
    // slot's frame and the card.
    const Rect area = F.unionWith(C).insetBy(-0.5 * u, -2 * u).integral();
    return drawnClearImage(area, [&](draw::BitmapContext& c) {
        const std::vector<Point> outline{{C.minX(), C.maxY()},
                                         {C.maxX() - n0, C.maxY()},
                                         {C.maxX(), C.maxY() - n0},
                                         {C.maxX(), C.minY() + 0.3 * C.height},
                                         {C.maxX() - n0, C.minY() + 0.3 * C.height - n0},
                                         {C.maxX() - n0, C.minY()},
                                         {C.minX(), C.minY()}};
        draw::Path body;
        body.addLines(outline);
        body.close();
        c.setFillColor({0.04, 0.08, 0.12, 0.75});
        c.fillPath(body);
        // Open on the left, where the card meets the frame.
        draw::Path edge;
        edge.addLines(outline);
        c.setStrokeColor(alpha(colourA, 0.45));
        c.setLineWidth(lw);
        c.strokePath(edge);

        draw::Path ring = chamferedRectPath(F, 0.9 * u);
        // With the even-odd rule the slot becomes a hole in the filled frame, so the match beneath
        // stays visible when the card is laid over it.
        ring.addRect(slot);
        c.setFillColor(alpha(colourA, 0.92));
        c.fillPath(ring, draw::FillRule::evenOdd);

        // Bright and thick as the match is found, settling by 0.72.
        c.setStrokeColor(alpha(colourA, 0.5 + 0.5 * h));
        c.setLineWidth((1 + 2 * h) * lw);
        c.strokePath(chamferedRectPath(F.insetBy(-0.35 * u, -0.35 * u), 1.1 * u));

        drawHudText(c, "B217/04 381-K", f.numeric, colourA, {C.minX() + 0.6 * u, C.maxY() - 1.1 * u});
        c.setFillColor(alpha(colourA, 0.85));
        c.fillRect({C.minX() + 0.6 * u, C.maxY() - 2.4 * u, 0.55 * C.width, 0.7 * u});
        drawHudText(c, "MATCH 98.7", f.label, alpha(colourA, 0.45), {C.minX() + 0.6 * u, C.maxY() - 3.5 * u});
        const Rect stamp{C.maxX() - n0 - 3.6 * u, C.minY() + 0.4 * u, 3.2 * u, 1.1 * u};
        c.setStrokeColor(alpha(colourA, 0.45));
        c.setLineWidth((1 + 2 * h) * lw);
        c.strokeRect(stamp);
        drawHudText(c, "0172-D", f.small, colourA, {stamp.midX() - 1.3 * u, stamp.minY() + 0.3 * u});
        drawHudText(c, "[" + timecodeText(false, f.n, 6.0) + "]", f.numeric, colourA, {F.minX(), F.maxY() + 0.6 * u});
    });
}

Image searchAndMatch(const Scene& f, Image G, Layers layers)
{
    const Rect& E = f.extent;
    const double u = f.u;
    const bool portrait = f.W < f.H;
    // The slot has the proportions of the whole frame, which lets one uniform scale take it to
    // full size. At 1920 by 1080 it is 499.2 by 280.8.
    const double th = f.m * (portrait ? 0.34 : 0.26), tw = th * f.W / f.H;
    const double st = tw + 1.4 * u, sp = (portrait ? 0.6 : 0.26) * f.W;

    // The slot sits beside the face, away from it; upcoming tiles arrive from
    // the nearer frame edge.
    Rect slot{0, 0, tw, th};
    double d = -1;
    if (portrait) {
        // Slot and card, which is 8 u wide, are centred as a pair.
        slot.x = f.cx - (8 * u + tw) / 2;
        slot.y = E.minY() + 0.2 * f.m;
    } else {
        // The card lies to the right of the slot in both cases, so room for its 8 u is taken off
        // only when the slot is on the right.
        slot.x = f.cx >= f.faceBox.midX() ? E.maxX() - 0.08 * f.m - 8 * u - tw : E.minX() + 0.08 * f.m;
        slot.y = f.cy - th / 2 - u;
        d = slot.midX() < f.cx ? -1 : 1;
    }

    // Tile 11 is the match. The position eases out from 0 to 11, so the strip slows as the match
    // nears the slot: half way up the ramp it already stands at 8.25.
    const double pos = 11 * f.e;
    const auto place = [&](int i, double& visible) {
        // The offset from the slot is positive for tiles still to come. Those fade in between sp
        // and 0.55 sp and grow from 0.78 to full size; those that have passed shrink and fade out
        // between 0.05 and 0.35 of a spacing. At offset 0 the tile is exactly the slot.
        const double o = st * (i - pos);
        const double scale = o > 0 ? 1 - 0.22 * std::min(o / sp, 1.0) : 1 + 0.25 * o / st;
        const double v = o > 0 ? (o - 0.55 * sp) / (0.45 * sp) : (-0.05 - o / st) / 0.3;
        visible = 1 - smooth01(v);
        // A tile far past the slot would get a negative scale: 11 spacings behind it is 1 - 2.75 =
        // -1.75. The floor turns that into an empty size.
        const double w = std::max(tw * scale, 0.0), ht = std::max(th * scale, 0.0);
        return Rect{slot.midX() + d * o - w / 2, slot.midY() - ht / 2, w, ht};
    };

    std::vector<Tile> records;
    Image strip;
    for (int i = 0; i <= 10; ++i) {
        double a = 0;
        const Rect R = place(i, a);
        if (!(a > 0.01) || !(1 - f.g > 0.01))
            continue;
        records.push_back({i, R, (1 - f.g) * a});
        // Each choice uses its own number with the tile's index, so picture, zoom and focus hold
        // still for the tile's whole life. Reusing a number would tie two choices together.
        const auto pick = [i](std::uint64_t k) { return seededRandoms(std::uint64_t(i), k); };
        const Image& source = pick(5) < 0.5 ? f.from : f.to;
        // Shows the source 1.6 to 3.4 times larger than a whole picture fitted to the tile would
        // be.
        const double z = (1.6 + 1.8 * pick(6)) * (R.height / f.H);
        const Point focus{E.minX() + f.W * (0.2 + 0.6 * pick(7)), E.minY() + f.H * (0.25 + 0.5 * pick(8))};
        // The edges are extended because a close-up can reach past the picture: at 1.6 times it
        // spans 0.3125 of the width either side of a focus that may lie at 0.2.
        const Image grey = image::colorControls(coldGrade(source.clampedToExtent(), 1.0), 0, 0, 1.1);
        const Image close = moved(grey, AffineTransform::translation(-focus.x, -focus.y)
                                            .then(AffineTransform::scale(z, z))
                                            .then(AffineTransform::translation(R.midX(), R.midY())))
                                .cropped(R);
        strip = withAlpha(close, 0.8 * a * (1 - f.g)).compositedOver(strip);
    }
    double matchAlpha = 0;
    Rect match = place(11, matchAlpha);
    records.push_back({11, match, (1 - f.g) * matchAlpha});
    // From here the match rests in the slot, so the card, the frame and the zoom, all built on the
    // slot, line up with it exactly.
    if (f.p >= 0.62)
        match = slot;

    Rect framed;
    for (const Tile& t : records) framed = framed.unionWith(t.rect);
    if (!framed.isEmpty()) {
        // The extra height below takes the codes, whose baselines sit 0.85 u under the tiles.
        const Rect region = framed.insetBy(-u, -1.6 * u).intersection(E);
        if (!region.isEmpty()) {
            const Image frames = drawnClearImage(region.integral(), [&](draw::BitmapContext& c) {
                drawTileFrames(c, records, f.m, colourA, u, alpha(colourA, 0.45), f.numeric);
            });
            strip = hudGlow(frames, 2.5, f.m).compositedOver(strip);
        }
    }
    layers.strip = strip;

    // The slot grows until it is the frame, its centre drawn to the frame's.
    AffineTransform zoom;
    if (f.c > 0) {
        // A power makes the zoom grow by equal ratios. With a slot 499.2 wide in a frame of 1920
        // it is 1.96 at c = 0.5 and 3.85 at c = 1.
        const double z = std::pow(f.W / tw, f.c);
        zoom = AffineTransform::translation(-slot.midX(), -slot.midY())
                   .then(AffineTransform::scale(z, z))
                   .then(AffineTransform::translation(slot.midX() + f.c * (f.cx - slot.midX()),
                                                      slot.midY() + f.c * (f.cy - slot.midY())));
    }
    // The match is the whole incoming picture, shrunk into its tile and
    // zoomed with it. Both moves are made in one, and the tile cut after
    // them: a picture shrunk and cut, then enlarged again, would come back
    // soft, fringed with the outgoing shot at its edges.
    const double shrink = match.width / f.W;
    const Image matched = withAlpha(moved(coldGrade(f.to, 1 - f.c), AffineTransform::translation(-f.cx, -f.cy)
                                                                       .then(AffineTransform::scale(shrink, shrink))
                                                                       .then(AffineTransform::translation(match.midX(), match.midY()))
                                                                       .then(zoom))
                                        .cropped(zoom.apply(match)),
                                    0.85 + 0.15 * f.c);
    Image group = matched;
    // The card comes in as the strip goes out and is complete by p = 0.67, before the zoom starts
    // at 0.7. It then fades with the square of c: still 0.75 at half zoom, gone at the end.
    const double cardAlpha = f.g * (1 - f.c * f.c);
    if (cardAlpha > 0) {
        const Rect F = slot.insetBy(-0.3 * u, -0.3 * u);
        const Rect C{F.maxX(), slot.minY() + 0.18 * th, 8 * u, 0.74 * th};
        const Image card = hudGlow(identityCard(f, slot, F, C), 3 * f.h + 2.5, f.m);
        group = withAlpha(moved(card, zoom), cardAlpha).compositedOver(matched);
    }
    layers.match = group;

    // Two glints fly from the strip to the corners of the match frame.
    if (f.L > 0) {
        const double t = f.ramp(0.6, 0.1), e = f.e, pi = std::numbers::pi;
        const Point centre{slot.midX(), slot.midY()};
        // The corners spread on a linear scale from 1 to 4, separate from the power used for the
        // match's zoom; changing one does not change the other.
        const double z3 = 1 + 3 * f.c;
        const Point Z{f.cx + (1 - f.c) * (centre.x - f.cx), f.cy + (1 - f.c) * (centre.y - f.cy)};
        const Point starts[2] = {
            {centre.x + d * st * (0.6 - 1.1 * e), slot.minY() - (1.4 + 0.8 * std::sin(pi * e)) * u},
            {centre.x + d * (3 * u + st * (0.6 - 1.1 * e)), slot.minY() - (2.6 + 0.6 * std::sin(pi * e)) * u}};
        const Point ends[2] = {{Z.x + z3 * (slot.minX() - centre.x), Z.y + z3 * (slot.minY() - centre.y)},
                               {Z.x + z3 * (slot.maxX() - centre.x), Z.y + z3 * (slot.maxY() - centre.y)}};
        for (int j = 0; j < 2; ++j) {
            const Point at{starts[j].x + (ends[j].x - starts[j].x) * t, starts[j].y + (ends[j].y - starts[j].y) * t};
            // The gradient ends in opaque black, which adds nothing when screened, so the square
            // crop round its outer radius of 1.8 u leaves no visible edge.
            const auto gradient = image::radialGradient({at.x, at.y, 0, 0}, 0.1 * u, 1.8 * u,
                                                        image::colorFromSRGB(0.9, 0.97, 1.0), {0, 0, 0, 1});
            if (!gradient)
                continue;
            image::ColorMatrixVectors tint;
            tint.r = {0.5, 0, 0, 0};
            tint.g = {0, 0.8, 0, 0};
            const Image glint = image::colorMatrix(image::gammaAdjust(*gradient, 2.2), tint)
                                    .cropped({at.x - 1.8 * u, at.y - 1.8 * u, 3.6 * u, 3.6 * u});
            layers.glints[j] = glint;
        }
    }
    layers.glintStrength = f.L;
    return laidOver(f, G, layers).cropped(E);
}

std::string extentText(const Rect& e)
{
    return std::to_string(e.x) + " " + std::to_string(e.y) + " " + std::to_string(e.width) + " " +
           std::to_string(e.height);
}

} // namespace

namespace TransitionRenderer {

Image renderFacialRecognition(const Image& from, const Image& to, std::int64_t n, std::int64_t frames,
                              double progress, const Rect& extent, const FaceSearch& search)
{
    const double p = progress;
    const double W = extent.width, H = extent.height, m = std::min(W, H), u = 0.032 * m;

    // The face is always looked for in the outgoing picture, and steadied
    // over the frames of this transition.
    const bool landmarks = p > 0.1 && p < 0.8;
    const std::vector<FaceFinder::Face> found = search ? search(from, landmarks) : FaceFinder::faces(from, landmarks);
    std::optional<FaceFinder::Face> face;
    if (!found.empty())
        face = found.front();
    const std::string key = "recognition " + extentText(extent) + " " + std::to_string(frames);
    // The last argument is six frames expressed as progress: 0.1 for a transition of 60 frames.
    // The floor of 1 avoids dividing by zero.
    face = FaceFinder::cachedFaces(face, key, p, 6.0 / double(std::max<std::int64_t>(frames, 1)));

    Scene f{from, to, n, p, extent, W, H, extent.midX(), extent.midY(), m, u,
            font("AvenirNextCondensed-Medium", 0.66 * u), font("AvenirNextCondensed-Regular", 0.5 * u),
            font("DINAlternate-Bold", 0.62 * u),
            0, 0, 0, 0, 0, 0, 0, {}};
    // Rises from p = 0.02 to 0.10 and falls from 0.76 to 0.90. At p = 0 it is 0, so the grade and
    // all the layers drop out and the first frame is the outgoing picture as it came.
    f.s = f.ramp(0.02, 0.08) * (1 - f.ramp(0.76, 0.14));
    f.k = 1 - f.ramp(0.04, 0.12);
    f.e = 1 - std::pow(1 - f.ramp(0.24, 0.38), 2);
    f.g = f.ramp(0.62, 0.05);
    f.c = f.ramp(0.7, 0.3);
    f.h = 1 - f.ramp(0.62, 0.1);
    f.L = f.ramp(0.22, 0.08) * (1 - f.ramp(0.8, 0.15));
    // Without a face the display still locks on to a centred square, 0.4 of the shorter side.
    f.faceBox = face ? face->bounds : Rect{f.cx - 0.2 * m, f.cy - 0.2 * m, 0.4 * m, 0.4 * m};

    Image G = coldGrade(from, f.s).cropped(extent);
    Layers layers;
    if (f.s > 0) {
        G = bloomed(f, G);
        layers.glare = glare(f);
        layers.header = hudGlow(headerStrip(f), 3.0, m);
        layers.display = hudGlow(display(f, face), 2.5, m);
    }
    // The search ramp starts at 0.24, so up to then there is no strip, match or glint to build.
    // This bound and the start of that ramp belong together.
    if (p < 0.24)
        return laidOver(f, G, layers).cropped(extent);
    return searchAndMatch(f, G, layers);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawFacialRecognition(const TransitionCall& call)
{
    // Passes no face search, so the declared default applies.
    return TransitionRenderer::renderFacialRecognition(call.from, call.to, call.frameIndex(), call.frames,
                                                       call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
