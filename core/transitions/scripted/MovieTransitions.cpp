/*
 * Draws six transitions between two pictures, each worked out from progress p and, for some, the
 * frame number, the clip's length in frames or a script of text lines. The draw functions at the
 * end unpack a TransitionCall and hand it to the renderers above, which lay down a base picture,
 * add masks, glows and kernel passes in a fixed order and crop to the extent. Progress picks the
 * outgoing or incoming picture, and the change of picture sits under a flash, a dark stretch or a
 * dissolve. Two things outlive a call: the glyph atlas, built once, and a small store of card
 * masks behind a mutex. Where a kernel or gradient cannot be made, a plainer picture stands in.
 */
#include "core/transitions/scripted/MovieTransitions.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/model/UnicodeText.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/LightningBolts.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "core/transitions/scripted/StageTransitions.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>

namespace ravelmoss {

using image::Image;
using namespace scripted;
using image::Vec4;

namespace {

using std::numbers::pi;





// The sample arguments have the same number, order and kinds as the ones starLight passes, here
// three vectors. A change to the shader's parameters has to be made in both places.
const image::Kernel hyperStarsKernel(image::KernelKind::general, "hyperStars", source("hyperStars.glsl"),
                                     checkedWith([](const Image&) {
                                         return std::vector<image::KernelArgument>{
                                             Vec4{32, 18, 37, 36}, Vec4{0.6f, 1.2f, 3, 2}, Vec4{4, 6, 0, 0}};
                                     }));
// Takes four pictures and one vector, in the order starLight gives them: the sharp field, then its
// tight, wide and haze blurs.
const image::Kernel streakGlowKernel(image::KernelKind::general, "streakGlow", source("streakGlow.glsl"),
                                     checkedWith([](const Image& p) {
                                         const Image c = p.clampedToExtent();
                                         return std::vector<image::KernelArgument>{c, c, c, c, Vec4{0.9f, 0.7f, 0.2f, 1.5f}};
                                     }));
const image::Kernel hyperTunnelKernel(image::KernelKind::general, "hyperTunnel", source("hyperTunnel.glsl"),
                                      checkedWith([](const Image&) {
                                          return std::vector<image::KernelArgument>{Vec4{32, 18, 18, 3}};
                                      }));
// The shared blackbody source goes in front so that the fireTracks source can use what it defines.
// The string stands above the kernel because objects in one source file are initialised in order,
// and the kernel's constructor reads it.
const std::string fireTracksSource =
    std::string(source("blackbody.glsl")) + std::string(source("fireTracks.glsl"));
const image::Kernel fireTracksKernel(image::KernelKind::general, "fireTracks", fireTracksSource,
                                     checkedWith([](const Image&) {
                                         return std::vector<image::KernelArgument>{
                                             Vec4{32, 20, 0.8f, 0}, Vec4{0.3f, 1.5f, 15, 0.32f}, Vec4{1, 0.9f, 0, 0}};
                                     }));
const image::Kernel digitalRainKernel(image::KernelKind::general, "digitalRain", source("digitalRain.glsl"),
                                      checkedWith([](const Image& p) {
                                          const Image c = p.clampedToExtent();
                                          return std::vector<image::KernelArgument>{
                                              c, c, c, Vec4{1.6f, 2.1f, 0, 36}, Vec4{20, 0.8f, 5, 0.5f},
                                              Vec4{4, 4, 36, 0.3f}};
                                      }));

// Splits on the space character only, so a tab stays inside its word. Runs of spaces and spaces at
// either end give no empty words: " a  b " becomes "a" and "b".
std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    for (char ch : line) {
        if (ch == ' ') {
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string holds an unspecified value, so it has to be cleared before the
            // next word is gathered in it.
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

} // namespace

namespace TransitionRenderer {

// ---------------------------------------------------------------- hyperspace

namespace {

// Smooth noise along a line in [−1, 1).
double shakeNoise(std::uint64_t seed, double x)
{
    // Value noise: a random level at each whole number, joined by a smoothstep weight so that the
    // slope is zero at the joins. For x = 2.25, i is 2, t is 0.25 and w is 0.0625 × 2.5 = 0.156,
    // so the result is 84 % of the level at 2 and 16 % of the level at 3, stretched from [0, 1) to
    // [−1, 1).
    const double i = std::floor(x), t = x - i;
    const double w = t * t * (3 - 2 * t);
    // The lattice point takes the draws' first constant and the seed the
    // second: the seeded draw with the two the other way round.
    auto at = [seed](double lattice) { return seededRandoms(std::uint64_t(std::int64_t(lattice)), seed); };
    return 2 * ((1 - w) * at(i) + w * at(i + 1)) - 1;
}

// Falls back to the flat outer colour when the gradient cannot be made. Callers pass black as the
// outer colour and screen the result on, so the fallback adds no light.
Image radial(Point c, double r0, double r1, image::Color inner, image::Color outer, const Rect& extent)
{
    if (auto g = image::radialGradient({c.x, c.y, 0, 0}, r0, r1, inner, outer))
        return g->cropped(extent);
    return Image::constant(outer).cropped(extent);
}

// Builds the star field's light in layers: streaks on black, three blurs of them merged by the
// glow kernel, a blue-white glow at C for g, and for b a closing dark edge. Each layer that fails
// leaves the one before it in use, and the result is opaque on black, ready for a screen blend.
Image starLight(const Rect& extent, Point C, double D, double m, double c, double d, double b, double g, double h,
                double flow, double p)
{
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);
    Image field = black;
    const double gain = d * (1 + 0.8 * c);
    if (gain > 0) {
        if (auto stars = hyperStarsKernel.apply(
                extent, {Vec4{f(C.x), f(C.y), f(D), f(m)}, Vec4{f(c), f(gain), 3, f(14 * p)},
                         Vec4{f(flow), b > 0 ? 3.0f : 6.0f, 0, 0}}))
            field = *stars;
    }
    // Clamping repeats the edge pixels outwards, so the blurs below do not mix transparent
    // surroundings into the border.
    const Image clamped = field.clampedToExtent();
    const Image tight = transitions::softened(clamped, 0.0025 * m).cropped(extent);
    // Blurs a copy shrunk by k and enlarges it again, which keeps wide blurs cheap. Sigma is in
    // pixels of the shrunken copy, hence the extra factor k at the calls: with m = 1000 the haze
    // uses 0.18 × 1000 × 0.25 = 45 on the quarter-size copy, equal to 180 at full size.
    auto scaledBlur = [&](double k, double sigma) {
        return transitions::softened(clamped.transformed(AffineTransform::scale(k, k)), sigma)
            .transformed(AffineTransform::scale(1 / k, 1 / k))
            .cropped(extent);
    };
    const Image wide = scaledBlur(0.5, (0.008 + 0.006 * h) * m * 0.5);
    const Image haze = scaledBlur(0.25, 0.18 * m * 0.25);
    Image S = field;
    if (auto glow = streakGlowKernel.apply(
            extent, {field, tight, wide, haze,
                     Vec4{f(0.4 + 2.5 * h), f(0.2 + 2.5 * h), f(4 * h * h), f(1.1 + 1.5 * h)}}))
        S = *glow;
    // Two glows share the centre, one reaching D and one 0.45 D. Blue carries the whole of L and
    // red the least, so the light looks blue at the rim and nearly white in the middle.
    if (g > 0) {
        const float L = float(std::pow(g, 1.2));
        S = screenBlend(radial(C, 0, D, {0.55f * L, 0.75f * L, L, 1}, {0, 0, 0, 1}, extent), S, 1);
        S = screenBlend(radial(C, 0, 0.45 * D, {0.85f * L, 0.92f * L, L, 1}, {0, 0, 0, 1}, extent), S, 1);
    }
    if (b > 0) {
        // The radius beyond which the stars are black. Up to b = 0.05 it is 1.9 D with the inner
        // white edge at D, about the distance of the corners, so nothing is darkened; it then
        // shrinks towards the centre as b rises to 0.8. The inner edge is held at zero because it
        // would turn negative on the way.
        const double r1 = 1.9 * D * (1 - smoothstep(0.05, 0.8, b));
        Image disc = Image::constant({1, 1, 1, 1}).cropped(extent);
        if (auto gradient = image::radialGradient({C.x, C.y, 0, 0}, std::max(r1 - 0.9 * D, 0.0), r1,
                                                  {1, 1, 1, 1}, {0, 0, 0, 1}))
            disc = gradient->cropped(extent);
        S = multiplyBlend(S, disc);
    }
    return S;
}

} // namespace

// Draws the tunnel at half size and doubles it, so every length handed to the kernel and the blur
// is halved too. An empty or infinite extent, or a kernel that is not available, gives plain blue.
Image hyperTunnelImage(const Rect& extent, Point centre, double time, double blur)
{
    const Image blue = Image::constant({0, 0, 1, 1});
    if (extent.isEmpty() || !extent.isFinite() || !hyperTunnelKernel.available())
        return blue.cropped(extent);
    // Rounding the size up keeps an odd extent covered after doubling: a width of 1001 gives 501,
    // which comes back as 1002 and is then cropped.
    const Rect half{extent.minX() * 0.5, extent.minY() * 0.5, std::ceil(extent.width * 0.5),
                    std::ceil(extent.height * 0.5)};
    Image tunnel = blue.cropped(half);
    if (auto drawn = hyperTunnelKernel.apply(
            half, {Vec4{f(centre.x * 0.5), f(centre.y * 0.5), f(std::hypot(extent.width, extent.height) * 0.25),
                        f(time)}}))
        tunnel = *drawn;
    if (blur > 0) {
        const Image blurred = image::zoomBlur(tunnel.clampedToExtent(), {centre.x * 0.5, centre.y * 0.5, 0, 0},
                                              float(blur * 0.5));
        // An empty blur result would wipe out the picture, so the unblurred tunnel is kept in that
        // case.
        tunnel = (blurred.isEmpty() ? tunnel : blurred).cropped(half);
    }
    return tunnel.clampedToExtent().transformed(AffineTransform::scale(2, 2)).cropped(extent);
}

// Fades the outgoing picture into stars, passes through a tunnel and a white burst, and lets the
// incoming picture brighten. It first works out a set of strengths for the moment, then paints the
// layers in order: picture, tunnel, stars, centre light, white.
Image renderHyperspace(const Image& from, const Image& to, double p, const Rect& extent)
{
    if (extent.isEmpty())
        return Image();
    const double W = extent.width, H = extent.height, m = std::min(W, H), D = std::hypot(W, H) / 2;
    const bool first = p < 0.5;
    const double u = first ? 2 * p : (p - 0.5) + (p - 0.5);
    const Image& P = first ? from : to;
    // The strengths of the layers: k darkens and tints the picture, a is the tunnel's opacity and
    // q whether it is drawn, c, d, g, h and b shape the stars, e and l size and light the centre
    // glow, w is the white burst and s the shake. Both branches must set all of them; only flow
    // has a default, and it stays 0 in the second half.
    double k, b, q, a, e, c, d, g, h, l, w, s, flow = 0;
    // The travel: speed rising from 0 to 50 between progress 0.22 and 0.45.
    double T = 0;
    // Adds up the speed at the middle of 120 equal steps from 0 to p; the line below multiplies by
    // the step width p / 120 to make it a distance. The sum is taken afresh on each call, so
    // frames may be drawn in any order. Up to p = 0.22 it is 0.
    for (int i = 0; i < 120; ++i) T += 50 * std::pow(smoothstep(0.22, 0.45, p * (i + 0.5) / 120), 1.5);
    T *= p / 120;
    if (first) {
        k = smoothstep(0, 0.35, u);
        b = smoothstep(0.78, 0.84, u);
        q = b;
        // The tunnel is fully opaque once b reaches 0.2, long before b itself reaches 1. The
        // picture beneath is then no longer drawn.
        a = std::min(5 * b, 1.0);
        e = 0;
        c = std::pow(smoothstep(0.2, 0.95, u), 2.2);
        d = smoothstep(0.12, 0.35, u);
        g = 0.4 * std::pow(smoothstep(0.4, 0.7, u), 2) + 0.6 * smoothstep(0.71, 0.8, u);
        h = g * (1 - smoothstep(0, 0.45, b));
        l = b;
        w = 0;
        s = smoothstep(0.8, 0.9, u);
        flow = T;
    } else {
        // Until u = 0.44 (p = 0.72) the tunnel covers everything and the stars are off; there the
        // tunnel stops at once and the picture appears. The jump is hidden because w is 1 from u =
        // 0.43 to 0.445. At p = 0.5 the two branches meet unseen: tunnel and centre light are full
        // in both, and the stars fade by 1 − b², which has reached 0.
        k = 1 - smoothstep(0.72, 1.0, u);
        b = 0;
        q = u < 0.44 ? 1 : 0;
        a = q;
        e = std::pow(smoothstep(0.32, 0.44, u), 2);
        c = 0.85 * (1 - smoothstep(0.44, 0.82, u));
        d = u < 0.44 ? 0 : 0.75 * (1 - smoothstep(0.84, 1.0, u));
        g = 0;
        h = 0.5 * (1 - smoothstep(0.44, 0.8, u));
        l = 1 - smoothstep(0.44, 0.465, u);
        w = smoothstep(0.38, 0.43, u) * (1 - smoothstep(0.445, 0.475, u));
        s = u < 0.44 ? 1 : 1 - smoothstep(0.44, 0.75, u);
    }
    // The shake is at most 1.2 % of the shorter side, 12 pixels for m = 1000. Each axis mixes a
    // fast and a slow noise with seeds of its own, so the two directions do not move together.
    const double A = 0.012 * m * s;
    const double dx = A * (0.7 * shakeNoise(1, 90 * p) + 0.3 * shakeNoise(8, 20 * p));
    const double dy = A * (0.7 * shakeNoise(2, 90 * p) + 0.3 * shakeNoise(9, 20 * p));
    const Point C{extent.midX() + dx, extent.midY() + dy};

    Image base = Image::constant({0, 0, 0, 1}).cropped(extent);
    // The picture is left out once the tunnel hides it or g reaches 0.5. By then k is 1 in the
    // first half and the picture is 3.8 stops down, about 7 % of its light, so dropping it to
    // black hardly shows.
    if (a < 1 && g < 0.5)
        base = image::colorMonochrome(ravelmoss::exposureAdjust(P, -3.8 * k), {0.3f, 0.4f, 1.0f, 1}, 0.8 * k)
                   .cropped(extent);
    if (q > 0)
        base = withAlpha(ravelmoss::exposureAdjust(hyperTunnelImage(extent, C, T, 0.008 * m), 1.6 * e), a)
                   .compositedOver(base)
                   .cropped(extent);
    if (d > 0)
        base = screenBlend(starLight(extent, C, D, m, c, d, b, g, h, flow, p), base, 1 - b * b);
    if (l > 0) {
        // As e rises to 1 the light grows from a small spot to the whole frame. For 1920 × 1080
        // the core's fully lit part, 0.6 R, then reaches about 1103 pixels, just past the corners
        // at 1101, and leads into the white burst.
        const double R = 0.07 * m + 1.6 * D * e;
        const image::Color none{0, 0, 0, 1};
        const float L = float(l);
        const Image outer = radial(C, 0, 4.5 * R, {0.3f * L, 0.42f * L, 0.7f * L, 1}, none, extent);
        const Image middle = radial(C, 0, 3 * R, {0.6f * L, 0.7f * L, 0.85f * L, 1}, none, extent);
        const Image core = radial(C, 0.6 * R, 1.6 * R, {L, L, L, 1}, none, extent);
        base = screenBlend(core, screenBlend(outer, screenBlend(middle, base, 1), 1), 1);
    }
    if (w > 0) {
        double alpha = w;
        // After the switch to the incoming picture the white thins by the cube of w while the
        // picture stays overexposed. At w = 0.5 only 12.5 % white is left over a picture 1.25
        // stops up, so it comes back as glare and not as a plain fade. At w = 1 both rules give
        // full white, so the change of rule does not show.
        if (!first && u > 0.44) {
            base = ravelmoss::exposureAdjust(base, 2.5 * w);
            alpha = w * w * w;
        }
        base = withAlpha(Image::constant({0.92f, 0.96f, 1.0f, 1}).cropped(extent), alpha).compositedOver(base);
    }
    return base.cropped(extent);
}

// ---------------------------------------------------------------- digital rain

GlyphAtlas glyphAtlas(const std::vector<std::string>& characters, std::string_view fontName, int columns,
                      bool mirrored, double scale, double cellWidth, double cellHeight)
{
    GlyphAtlas atlas;
    atlas.cellWidth = cellWidth;
    atlas.cellHeight = cellHeight;
    atlas.columns = columns;
    const int count = int(characters.size());
    // Rounds up so that a part-filled last row still gets its space; columns must be above zero.
    const int rows = (count + columns - 1) / columns;
    const Rect canvas{0, 0, std::floor(cellWidth) * columns, std::floor(cellHeight) * rows};
    atlas.picture = drawnMask(canvas, [&](draw::BitmapContext& c) {
        auto font = draw::Font::withPostScriptName(fontName, scale * cellHeight);
        if (!font)
            return;
        for (int i = 0; i < count; ++i) {
            const draw::TextLine line = draw::TextLine::make(draw::AttributedText(characters[std::size_t(i)], {*font}));
            const Rect bounds = line.imageBounds();
            const int column = i % columns, row = i / columns;
            c.saveState();
            // The drawing's y axis points up, so row 0 is measured down from the top edge. With
            // cells of 48 × 64 on a canvas 512 high, index 9 is column 1, row 1 and centres on
            // (72, 416).
            c.translateBy(cellWidth * (column + 0.5), canvas.height - cellHeight * (row + 0.5));
            // Comes after the move to the cell's centre, so the character flips in place and not
            // into another cell.
            if (mirrored)
                c.scaleBy(-1, 1);
            // Centres the inked shape and not the baseline or advance width, so small and narrow
            // characters also sit in the middle of their cells.
            c.drawTextLine(line, {-bounds.midX(), -bounds.midY()});
            c.restoreState();
        }
    });
    return atlas;
}

// Built on first use and kept for the life of the program, so the reference stays valid. The
// language lets only one thread run the initialiser of a function's static; others wait for it.
const GlyphAtlas& katakanaAtlas()
{
    static const GlyphAtlas atlas = [] {
        std::vector<std::string> characters;
        // Traced for U+FF66: the top four bits give EF, the middle six BD and the last six A6. The
        // pattern holds only for code points from U+0800 to U+FFFF.
        for (char32_t k = 0xFF66; k <= 0xFF9B; ++k) {
            // U+FF66…U+FF9B are three bytes in UTF-8.
            characters.push_back({char(0xE0 | (k >> 12)), char(0x80 | ((k >> 6) & 0x3F)), char(0x80 | (k & 0x3F))});
        }
        for (char digit = '0'; digit <= '9'; ++digit) characters.push_back(std::string(1, digit));
        // The 54 kana and 10 digits make 64 characters, which exactly fill eight rows of eight on
        // a canvas of 384 × 512.
        return glyphAtlas(characters, "HiraginoSans-W5", 8, true, 0.72, 48, 64);
    }();
    return atlas;
}

// At g = 0 the exposure is unchanged and the tint is off; at g = 1 the picture is 5.5 stops down
// and fully green. The power 0.6 lets the darkening run ahead of the tint: g = 0.5 already gives
// about −3.6 stops. A negative g is raised to 0 first, since its fractional power would not be a
// number.
Image digitalRainTint(const Image& picture, double g)
{
    return image::colorMonochrome(ravelmoss::exposureAdjust(picture, -5.5 * std::pow(std::max(g, 0.0), 0.6)),
                                  {0.2f, 1.0f, 0.35f, 1}, g);
}

Image renderDigitalRain(const Image& from, const Image& to, std::int64_t frames, double p, const Rect& extent)
{
    if (extent.isEmpty() || !extent.isFinite())
        return Image();
    const double m = std::min(extent.width, extent.height);
    // The pictures change over at p = 0.5. The outgoing one is fully tinted from 0.42 and the
    // incoming one until 0.62, so both are down to about 2 % of their light at the switch.
    const Image B = (p < 0.5 ? digitalRainTint(from, smoothstep(0.04, 0.42, p)) : digitalRainTint(to, 1 - smoothstep(0.62, 0.95, p)))
                        .cropped(extent);
    // Scaled by the clip's length, so the rain moves at nearly the same speed per frame in short
    // and long transitions: 59 frames end at 60 × 0.33 = 19.8.
    const double time = p * double(frames + 1) * 0.33;
    const double density = smoothstep(0, 0.3, p) * (1 - smoothstep(0.7, 0.97, p));
    const double wash = smoothstep(0.38, 0.55, p);
    const double form = smoothstep(0.42, 0.56, p) * (1 - smoothstep(0.68, 0.9, p));
    // Seventeen cells fit the shorter side. Their 3 : 4 shape matches the atlas cells of 48 × 64;
    // a change to one without the other would stretch the characters.
    const double cellH = m / 17, cellW = 0.75 * m / 17;
    const GlyphAtlas& atlas = katakanaAtlas();
    if (B.isEmpty() || atlas.picture.isEmpty())
        return B;
    const Rect atlasRect = atlas.picture.extent().rect();
    auto out = digitalRainKernel.apply(
        B.extent(),
        {B, atlas.picture.clampedToExtent(), to.clampedToExtent(),
         Vec4{f(cellW), f(cellH), f(extent.minX()), f(extent.maxY())}, Vec4{f(time), f(density), 5, f(wash)},
         Vec4{f(atlas.cellWidth), f(atlas.cellHeight), f(atlasRect.height), f(form)}},
        [atlasRect, cellW, cellH](int index, const Rect& r) {
            // Tells which part of each picture is needed to draw the area r. A cell may show any
            // character, so the atlas is needed whole; the incoming picture is read up to one cell
            // outside r; the base is read at the same place.
            switch (index) {
            case 1: return atlasRect;
            case 2: return r.insetBy(-cellW, -cellH);
            default: return r;
            }
        });
    return out.value_or(B).cropped(extent);
}

// ---------------------------------------------------------------- map route

Image renderMapRoute(const Image& from, const Image& to, double p, const Rect& extent)
{
    if (extent.isEmpty() || !extent.isFinite())
        return Image();
    const double W = extent.width, H = extent.height, m = std::min(W, H), D = std::hypot(W, H) / 2;
    const Point mid{extent.midX(), extent.midY()};
    // The map is fully shown from p = 0.16 to 0.84, and the photo changes beneath it between 0.38
    // and 0.68, so the dissolve is seen only as a print on the paper. The route grows from 0.14 to
    // 0.8; the aeroplane leaves by 0.84 and the line by 0.96.
    const double d = smoothstep(0.38, 0.68, p);
    const double a = smoothstep(0, 0.16, p) * (1 - smoothstep(0.84, 1.0, p));
    const double r = smoothstep(0.14, 0.8, p);
    const double fade = 1 - smoothstep(0.82, 0.96, p);
    const double q = smoothstep(0.1, 0.18, p) * (1 - smoothstep(0.78, 0.84, p));
    auto flat = [&](double red, double green, double blue) {
        return Image::constant(image::colorFromSRGB(red, green, blue)).cropped(extent);
    };
    // A light tone from a noise's red: each channel gain × noise + bias.
    auto tone = [](const Image& noise, double gain, double bias) {
        image::ColorMatrixVectors v;
        v.r = v.g = v.b = {gain, 0, 0, 0};
        v.bias = {bias, bias, bias, 0};
        return image::colorMatrix(noise, v);
    };

    Image paper = flat(0.91, 0.82, 0.62);
    // For noise between 0 and 1, a gain of 0.12 and bias of 0.88 give factors from 0.88 to 1, so
    // the multiply only darkens the paper. The finer grain below works the same way within 0.94 to
    // 1.
    paper = multiplyBlend(paper, tone(noiseImage(41, true, m / 40, 1), 0.12, 0.88));
    paper = multiplyBlend(paper, tone(noiseImage(42, true, std::max(m / 600, 1.0), 6), 0.06, 0.94));
    const Image vignetted = image::vignetteEffect(paper, {mid.x, mid.y, 0, 0}, 0.85 * D, 1.1, 0.5);
    paper = (vignetted.isEmpty() ? paper : vignetted).cropped(extent);
    paper = ravelmoss::blendWithMask(flat(0.35, 0.24, 0.13), paper,
                                     scaleRGB(gridLinesMask(extent, m, mid.x, mid.y, m / 5, extent), 0.5));
    const Image photo = withAlpha(to, d).compositedOver(from).cropped(extent);
    const Image sepia = image::sepiaTone(photo, 1);
    const Image print =
        image::colorControls(sepia.isEmpty() ? photo : sepia, 1, 0.08, 0.75).cropped(extent);
    // The print is multiplied into the paper, then the whole map is faded over the plain photo.
    // With a at 0 the frame is the photo alone, so the transition begins on the outgoing picture
    // and ends on the incoming one.
    Image frame = withAlpha(multiplyBlend(paper, print), a).compositedOver(photo).cropped(extent);
    if (r <= 0 || fade <= 0)
        return frame;

    // The route climbs from lower left to upper right. P is the point a share r of the way along
    // it, and both the line's tip and the aeroplane use it, which keeps them together.
    const Point S{extent.minX() + 0.2 * W, mid.y - 0.2 * m}, E{extent.minX() + 0.8 * W, mid.y + 0.2 * m};
    const Point P{S.x + r * (E.x - S.x), S.y + r * (E.y - S.y)};
    const double w = std::max(0.012 * m, 2.0);
    const Image route = drawnMask(extent, [&](draw::BitmapContext& c) {
        c.setLineWidth(w);
        c.setLineCap(draw::LineCap::round);
        draw::Path line;
        line.moveTo(S);
        line.lineTo(P);
        c.strokePath(line);
        const double disc = 3.4 * w;
        c.fillEllipse({S.x - disc / 2, S.y - disc / 2, disc, disc});
        // The far disc appears only on arrival, when r reaches 1 at p = 0.8.
        if (r >= 1)
            c.fillEllipse({E.x - disc / 2, E.y - disc / 2, disc, disc});
    });
    frame = ravelmoss::blendWithMask(
        flat(0.74, 0.06, 0.04), frame,
        scaleRGB(transitions::softened(route.clampedToExtent(), 0.12 * w).cropped(extent), fade));
    if (q > 0) {
        // The heading comes from the route's slope on screen. The shadow lies a quarter of s to
        // the right and 0.3 s below, and is blended before the body so that the body covers it.
        const double s = 0.11 * m, A = std::atan2(E.y - S.y, E.x - S.x);
        const Image shadow = aeroplaneMask(extent, P.x + 0.25 * s, P.y - 0.3 * s, A, s);
        frame = ravelmoss::blendWithMask(
            flat(0.35, 0.24, 0.13), frame,
            scaleRGB(transitions::softened(shadow.clampedToExtent(), 0.06 * s).cropped(extent), 0.45 * q));
        const Image body = aeroplaneMask(extent, P.x, P.y, A, s);
        frame = ravelmoss::blendWithMask(
            flat(0.2, 0.17, 0.13), frame,
            scaleRGB(transitions::softened(body.clampedToExtent(), 0.6).cropped(extent), q));
    }
    return frame.cropped(extent);
}

// ---------------------------------------------------------------- trailer card

namespace {

// The lettering size as a share of the shorter side, a little larger for upright frames: 81 for
// 1920 × 1080 and 91.8 for 1080 × 1920.
double cardUnit(const Rect& r) { return std::min(r.width, r.height) * (r.height <= r.width ? 0.075 : 0.085); }

// The letter spacing is 0.24 of the size and also follows the last letter, so drawCardMask takes
// one such gap off when centring. A missing font gives an empty line. The font size is kept above
// zero for tiny frames.
draw::TextLine cardLine(std::string_view text, double size)
{
    auto font = draw::Font::withPostScriptName("Baskerville-SemiBold", std::max(size, 0.01));
    if (!font)
        return {};
    draw::TextStyle style(*font);
    style.kerning = 0.24 * size;
    return draw::TextLine::make(draw::AttributedText(text, style));
}

// Fills each line with words while the joined text, measured with its spacing, fits within widest.
// A word that is too wide by itself still gets its own line, so no text is dropped.
std::vector<draw::TextLine> layoutCardLines(const std::vector<std::string>& words, double size, double widest)
{
    std::vector<std::string> texts;
    for (const std::string& word : words) {
        if (!texts.empty() && cardLine(texts.back() + " " + word, size).width <= widest)
            texts.back() += " " + word;
        else
            texts.push_back(word);
    }
    std::vector<draw::TextLine> lines;
    for (const std::string& t : texts) lines.push_back(cardLine(t, size));
    return lines;
}

Image drawCardMask(std::string_view text, const Rect& rect)
{
    const std::vector<std::string> words = splitWords(uppercased(text));
    double size = cardUnit(rect);
    std::vector<draw::TextLine> lines = layoutCardLines(words, size, 0.84 * rect.width);
    // Aims for two lines at most by laying the words out again at 86 % of the size, up to three
    // times: 81, 69.7, 59.9, 51.5. The words are broken afresh each time, since smaller letters
    // let more of them fit on a line.
    for (int tries = 1; lines.size() >= 3 && tries < 4; ++tries) {
        size *= 0.86;
        lines = layoutCardLines(words, size, 0.84 * rect.width);
    }
    if (lines.size() >= 3)
        size *= 0.86;
    const double pitch = 1.5 * size;
    return grayMaskImage(
        [&](draw::BitmapContext& c) {
            const double n = double(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // Spreads the baselines evenly about the middle: with two lines they lie half a
                // pitch above and below it. The extra 0.34 of the size lowers the baseline so that
                // the capitals, and not their feet, are centred.
                const double y = rect.midY() + pitch * ((n - 1) / 2 - double(i)) - 0.34 * size;
                const double x = rect.midX() - (lines[i].width - 0.24 * size) / 2;
                const draw::Path glyphs = lines[i].path().transformed(AffineTransform::translation(x, y));
                if (glyphs.isEmpty())
                    continue;
                // The clip limits the gradient, white at the top and grey at the baseline, to the
                // letter shapes. Clips add up, so without the saved state the next line would be
                // cut down to this one's letters.
                c.saveState();
                c.clip(glyphs);
                c.drawLinearGradient({{draw::Color::grey(1), draw::Color::grey(0.46)}, {0, 1}}, {0, y + 0.7 * size},
                                     {0, y});
                c.restoreState();
            }
        },
        rect);
}

// Guards the list returned by cardMasks; hold it for every read or change of that list.
std::mutex cardLock;
std::vector<std::pair<std::string, Image>>& cardMasks()
{
    static std::vector<std::pair<std::string, Image>> kept;
    return kept;
}

// The key holds the text and the size but not the position, so the mask is drawn at the origin and
// moved into place on the way out. Drawing happens outside the lock, so a slow one does not hold
// up other threads. Two threads that miss the same key may both draw and store it; later lookups
// take the first entry found.
Image cardMask(std::string_view text, const Rect& extent)
{
    const std::string key = std::string(text) + "|" + std::to_string(extent.width) + "x" + std::to_string(extent.height);
    const AffineTransform place = AffineTransform::translation(extent.minX(), extent.minY());
    {
        std::lock_guard hold(cardLock);
        for (const auto& [k, mask] : cardMasks())
            if (k == key)
                return mask.transformed(place);
    }
    const Image mask = drawCardMask(text, {0, 0, extent.width, extent.height});
    std::lock_guard hold(cardLock);
    // Keeps at most twelve masks. New ones go on the end, so the front is the oldest stored,
    // whether or not it was used lately.
    if (cardMasks().size() >= 12)
        cardMasks().erase(cardMasks().begin());
    cardMasks().emplace_back(key, mask);
    return mask.transformed(place);
}

// An empty or infinite picture is returned as it is, since the kernel needs a finite area. The
// grain grows with the frame, 2.16 for a shorter side of 1080, and the seed repeats every 997
// frames, which keeps it small enough for a float to hold with its fraction.
Image cardGrain(const Image& image, std::int64_t frame, const Rect& extent)
{
    if (image.isEmpty() || image.extent().isInfinite())
        return image;
    const double scale = std::max(std::min(extent.width, extent.height) / 500, 0.6);
    const double seed = double(frame % 997) * 37.1;
    auto out = filmGrainKernel.apply(image.extent(), {image, Vec4{f(seed), f(scale), 0.5f, 0}});
    return out.value_or(image);
}

} // namespace

// The outgoing picture fades to black while growing 3 % until p = 0.1, the cards share the stretch
// from 0.12 to 0.9, and black follows until the incoming picture cuts in at 0.92. The early
// returns depend on being tested in this order.
Image renderTrailerCard(const Image& from, const Image& to, const std::vector<std::string>& script,
                        std::int64_t frame, double p, const Rect& R)
{
    if (p >= 0.92)
        return to;
    const Image black = Image::constant(image::colorFromSRGB(0.012, 0.012, 0.014)).cropped(R);
    const Point centre{R.midX(), R.midY()};
    // A zoom about the frame's centre: centre to the origin, scale, and back. Without the moves
    // the picture would slide towards or away from the origin as it grows.
    auto about = [&](double k) {
        return AffineTransform::translation(-centre.x, -centre.y)
            .then(AffineTransform::scale(k, k))
            .then(AffineTransform::translation(centre.x, centre.y));
    };
    if (p < 0.1) {
        const double t = smoothstep(0, 0.1, p);
        return withAlpha(from.transformed(about(1 + 0.03 * t)), 1 - t).compositedOver(black).cropped(R);
    }
    std::vector<std::string> cards = script;
    if (cards.empty())
        cards = {"IN A WORLD\u2026", "ONE STORY\u2026", "COMING SOON."};
    if (cards.size() > 4)
        cards.resize(4);
    const double n = double(cards.size());
    if (p < 0.12)
        return cardGrain(black, frame, R);
    // With three cards a slot is 0.26 long. At p = 0.5, 0.38 / 0.26 = 1.46, so card 1 shows and
    // local is 0.46. After p = 0.9 the index is held at the last card while local passes 1, which
    // the test below turns into black.
    const double slot = 0.78 / n;
    const double i = std::min(std::trunc((p - 0.12) / slot), n - 1);
    const double local = ((p - 0.12) - slot * i) / slot;
    if (local >= 0.86)
        return cardGrain(black, frame, R);
    const double fade = smoothstep(0, 0.14, local), zoom = 1 + 0.07 * local, sweep = smoothstep(0.12, 0.8, local);
    const double unit = cardUnit(R);
    const Image mask = cardMask(cards[std::size_t(i)], R).transformed(about(zoom)).cropped(R);
    const Image lettering = Image::constant(image::colorFromSRGB(0.86, 0.84, 0.8)).cropped(R);
    const Image text = ravelmoss::blendWithMask(lettering, black, scaleRGB(mask, fade));
    Image beam;
    // A round spot at the origin, squeezed to 0.6 across, stretched to 3 up, tilted and only then
    // moved; another order would shear it or throw it off its path. As sweep runs from 0 to 1 it
    // crosses from 0.2 of the width left of the frame to 0.2 right of it.
    if (auto g = image::gaussianGradient({0, 0, 0, 0}, 1.4 * unit, image::colorFromSRGB(1.0, 0.97, 0.88),
                                         {0, 0, 0, 1}))
        beam = g->transformed(AffineTransform::scale(0.6, 3.0)
                                  .then(AffineTransform::rotation(-0.35))
                                  .then(AffineTransform::translation(R.minX() - 0.2 * R.width + sweep * 1.4 * R.width,
                                                                     R.midY())))
                   .cropped(R);
    const Image glint = image::multiplyCompositing(beam, scaleRGB(mask, 2.2 * fade));
    // The glint is limited to the letters by the mask, and the sine fades it in and out, being 0
    // at both ends of the sweep and 1 in the middle.
    const Image lit = screenBlend(glint, text, std::sin(pi * sweep));
    const Image bloom = transitions::softened(mask.transformed(AffineTransform::scale(0.25, 0.25)).clampedToExtent(),
                                              0.08 * unit)
                            .transformed(AffineTransform::scale(4, 4))
                            .cropped(R);
    const Image tinted =
        image::multiplyCompositing(Image::constant(image::colorFromSRGB(0.9, 0.85, 0.75)).cropped(R), bloom);
    return cardGrain(screenBlend(tinted, lit, 0.45 * fade), frame, R).cropped(R);
}

// ---------------------------------------------------------------- computer terminal

namespace {

// The first `count` characters (user-perceived) of a text.
std::string firstCharacters(std::string_view text, std::size_t count)
{
    std::string out;
    std::size_t taken = 0;
    forEachGrapheme(text, [&](std::string_view cluster) {
        if (taken++ < count)
            out += cluster;
    });
    return out;
}

// The text with its accents and other combining marks taken off.
std::string withoutAccents(std::string_view text)
{
    // Decomposition turns é into e followed by U+0301, and the loop leaves out such non-spacing
    // marks. If ICU reports a failure, the text is returned with its accents.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString decomposed =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))), status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        // A character takes one or two UTF-16 units, so the step follows its length and a
        // surrogate pair is never cut in half.
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

// The text as the pixel font draws it: capitals, an ellipsis as three full
// stops, letters without their accents.
std::string terminalText(std::string_view text)
{
    const std::string plain = withoutAccents(uppercased(text));
    std::string out;
    for (std::size_t i = 0; i < plain.size();) {
        // The ellipsis is three bytes in UTF-8, hence the length and step of 3. It becomes three
        // characters, so "SCANNING…" grows from 9 cells to 11.
        if (plain.compare(i, 3, "\u2026") == 0) {
            out += "...";
            i += 3;
        } else {
            out += plain[i++];
        }
    }
    return out;
}

// What the mask's drawing function needs to know, gathered before it runs. A row of visible may be
// an empty string, which still takes up a line on the screen.
struct TerminalRecord {
    bool blackout = false, secondHalf = false;
    std::vector<std::string> visible;
    double topY = 0, dot = 1;
    Rect extent;
    double left = 0;
    bool caret = false;
    std::int64_t frame = 0, start = 0;
};

} // namespace

// Breaks the line at spaces so that each row holds at most columns characters, counting the
// joining space: 10 + 1 + 13 just fits 24. A longer word is cut at the row's end and the rest is
// not shown. A line without words gives no rows at all.
std::vector<std::string> wrapTerminalLine(std::string_view line, std::size_t columns)
{
    std::vector<std::string> out;
    for (const std::string& word : splitWords(line)) {
        const std::size_t length = pixelTextLength(word);
        if (!out.empty() && pixelTextLength(out.back()) + 1 + length <= columns)
            out.back() += " " + word;
        else
            out.push_back(firstCharacters(word, columns));
    }
    return out;
}

// Converts the text before placing it, so an ellipsis takes three cells. Code that puts something
// after the text, like the caret, must measure the converted text as well.
std::vector<Rect> terminalGlyphRects(std::string_view text, double x, double y, double dot)
{
    // The pixel font lays out 6-dot cells with 7 rows hanging below the top.
    return pixelTextCells(terminalText(text), x, y, dot);
}

// Dims the outgoing picture behind a tube screen and types the script onto it, blacks the screen
// out from p = 0.86, switches to the incoming picture at 0.9 and fades the tube away by 0.97. Text
// is drawn only before the blackout.
Image renderComputerTerminal(const Image& from, const Image& to, const std::vector<std::string>& script,
                             std::int64_t frame, std::int64_t frames, double p, const Rect& R)
{
    if (p >= 0.97)
        return to;
    const double W = R.width, H = R.height;
    const bool secondHalf = p >= 0.9;
    const Image& base = secondHalf ? to : from;
    const bool blackout = p >= 0.86 && p < 0.9;
    const std::size_t columns = H <= W ? 40 : 24;
    // The size of one font dot, from the tighter of height and width. For 1920 × 1080 these allow
    // 6.65 and 6.88, so dot is 6, the text block is 1440 wide and left is 240. Whole numbers keep
    // the squares on pixel edges.
    const double cellScale = std::min(0.8 * H / 130, 0.86 * W / (double(columns) * 6));
    const double dot = std::max(std::floor(cellScale), 1.0);
    const double topY = std::round(R.maxY() - 0.13 * H);
    const double left = std::round((W - dot * double(columns) * 6) * 0.5);

    std::vector<std::string> lines = script;
    if (lines.empty())
        lines = {"SUBJECT: UNKNOWN", "LOCATION: UNKNOWN", "SCANNING\u2026"};
    std::vector<std::string> screenLines = {"> ANALYZE SHOT", ""};
    for (const std::string& l : lines)
        for (std::string& wrapped : wrapTerminalLine(l, columns)) screenLines.push_back(std::move(wrapped));
    screenLines.push_back("");
    screenLines.push_back("SHALL WE PLAY A GAME?");

    double total = 0;
    // Each line costs four more than its characters, which makes a short pause after it. A blank
    // line costs the four alone.
    for (const auto& l : screenLines) total += double(pixelTextLength(l)) + 4;
    const std::int64_t start = std::int64_t(double(frames) * 0.16), end = std::int64_t(double(frames) * 0.8);
    const double span = double(std::max<std::int64_t>(end - start, 1));
    // Characters typed per frame, at least one. With 100 frames typing runs from frame 16 to 80; a
    // total of 120 over those 64 frames gives 1.875. The lower limit on span avoids a division by
    // zero in very short clips.
    const double cpf = std::max(total / span, 1.0);
    TerminalRecord record;
    record.blackout = blackout;
    record.secondHalf = secondHalf;
    record.topY = topY;
    record.dot = dot;
    record.extent = R;
    record.left = left;
    record.frame = frame;
    record.start = start;
    if (frame >= start) {
        // The 1 is added so that the first character shows on the start frame itself. The loop
        // then spends this budget line by line, and the line where it runs out is shown in part.
        double budget = std::floor(cpf * double(frame - start + 1));
        for (const auto& l : screenLines) {
            if (!(budget >= 1))
                break;
            record.visible.push_back(firstCharacters(l, std::size_t(std::min(budget, 1e6))));
            budget -= double(pixelTextLength(l)) + 4;
        }
        // A budget used up means typing is still going on or has just ended, and the caret stays
        // lit. Once some is left over it blinks, eight frames on and eight off.
        record.caret = budget <= 0 || (frame / 8) % 2 == 0;
    }
    const Image mask = grayMaskImage(
        [&record](draw::BitmapContext& c) {
            if (record.blackout || record.secondHalf)
                return;
            const double x = record.extent.minX() + record.left;
            std::vector<Rect> squares;
            for (std::size_t i = 0; i < record.visible.size(); ++i) {
                auto cells = terminalGlyphRects(record.visible[i], x, record.topY - record.dot * 10 * double(i), record.dot);
                squares.insert(squares.end(), cells.begin(), cells.end());
            }
            if (record.caret && record.frame >= record.start) {
                // The caret stands one cell after the last visible row's text, or at the start of
                // the first row when nothing is typed yet. It has the same ten-dot row pitch and
                // seven-dot height as the letters.
                const std::size_t k = record.visible.empty() ? 0 : record.visible.size() - 1;
                const double n = record.visible.empty() ? 0 : double(pixelTextLength(terminalText(record.visible.back())));
                const double top = record.topY - record.dot * 10 * double(k);
                squares.push_back({x + record.dot * 6 * n, top - 7 * record.dot, 5 * record.dot, 7 * record.dot});
            }
            draw::Path path;
            for (const Rect& r : squares) path.addRect(r);
            c.fillPath(path);
        },
        R);

    image::ColorMatrixVectors tint;
    // Each row weighs red, green and blue in nearly the same proportions, so the output is the
    // picture's brightness in one hue: white becomes about (0.135, 0.8, 0.24).
    tint.r = {0.04, 0.08, 0.015, 0};
    tint.g = {0.24, 0.47, 0.09, 0};
    tint.b = {0.07, 0.14, 0.03, 0};
    const Image tinted = image::colorMatrix(base, tint);
    double b = 0;
    // The picture dims to 18 % while the text is typed, is black during the blackout and rises
    // from 0 to full between 0.9 and 0.93.
    if (!blackout)
        b = p < 0.9 ? 1 - 0.82 * smoothstep(0.08, 0.2, p) : smoothstep(0.9, 0.93, p);
    const Image green = Image::constant(image::colorFromSRGB(0.3, 1.0, 0.42)).cropped(R);
    const Image glow = transitions::softened(mask.transformed(AffineTransform::scale(0.5, 0.5)).clampedToExtent(),
                                             0.9 * dot)
                           .transformed(AffineTransform::scale(2, 2))
                           .cropped(R);
    // Exposure counts in stops, so the logarithm to base 2 turns the factor b into stops. The
    // lower limit of 0.001, about −10 stops, keeps the logarithm finite when b is 0.
    const Image dimmed = ravelmoss::exposureAdjust(tinted, std::log2(std::max(b, 0.001))).cropped(R);
    const Image halo = image::multiplyCompositing(green, glow);
    const Image lit = screenBlend(halo, dimmed, 0.7);
    const Image screen = ravelmoss::blendWithMask(green, lit, mask);
    PictureTubeSettings tube;
    tube.curve = 0.12;
    tube.scan = 0.75;
    tube.mask = 0;
    tube.corner = 0.1;
    tube.brightness = 1;
    // One scan line for each font dot, 180 for a height of 1080 and a dot of 6, so the lines keep
    // step with the lettering.
    tube.lines = std::round(H / dot);
    tube.autoLines = false;
    const double a = p < 0.9 ? smoothstep(0.02, 0.1, p) : 1 - smoothstep(0.93, 0.97, p);
    return withAlpha(applyPictureTube(screen, tube), a).compositedOver(base).cropped(R);
}

// ---------------------------------------------------------------- time jump

namespace {

// Measures that renderTimeJump works out once and its helpers share: the frame's width, height,
// shorter side and half-diagonal, the scale at which costly passes are drawn, and the point J
// where light, smoke and sparks begin, in the middle at 40 % of the height.
struct TimeJumpFrame {
    double W, H, m, R, s;
    Point J;
    Rect extent;
};

// An image drawn at pass scale s put back at full size, cropped.
Image fullSize(const Image& picture, double s, const Rect& extent)
{
    return (s == 1 ? picture : picture.transformed(AffineTransform::scale(1 / s, 1 / s))).cropped(extent);
}

// Scales the position as well as the size, so every coordinate and length used inside a scaled
// pass must be multiplied by s too. fullSize undoes it.
Rect passRect(const Rect& r, double s) { return {r.x * s, r.y * s, r.width * s, r.height * s}; }

// A radial gradient centred on the origin, stretched by `stretch` across,
// moved onto `at`, cropped.
Image stretchedGlow(double r0, double r1, image::Color colour, double stretch, Point at, const Rect& extent)
{
    // Made at the origin so that the stretch widens the glow without shifting it; the move comes
    // last. The black fallback adds nothing when screened.
    auto g = image::radialGradient({0, 0, 0, 0}, r0, r1, colour, {0, 0, 0, 1});
    if (!g)
        return Image::constant({0, 0, 0, 1}).cropped(extent);
    return g->transformed(AffineTransform::scale(stretch, 1).then(AffineTransform::translation(at.x, at.y)))
        .cropped(extent);
}

// Multiplying the light by the picture brightens the scene's own detail in place of laying a haze
// over it. Where the light is black the product is black, and the screen blend leaves the picture
// as it was.
Image lightWithGlow(const Image& picture, const Image& light, double amount)
{
    const Image product = image::multiplyCompositing(ravelmoss::exposureAdjust(picture, 0.5), light);
    return screenBlend(product, picture, amount);
}

// Gives nothing outside p = 0.395 to 0.64. The two ramps are repeated in renderTimeJump, where
// they time the sparks, so they need to be changed together.
std::optional<Image> timeJumpSmoke(double p, const TimeJumpFrame& q)
{
    const double a = smoothstep(0.395, 0.455, p), d = smoothstep(0.47, 0.64, p);
    if (!(a > 0 && d < 1))
        return std::nullopt;
    const double e = 1 - std::pow(1 - a, 3), grow = std::max(p - 0.455, 0.0);
    const double s = q.s, midX = q.extent.midX();
    std::vector<RetroKernels::Puff> puffs;
    for (std::uint64_t i = 0; i < 14; ++i) {
        // Gives each of the 14 puffs its own slice of about 19°, with a random place inside it,
        // from −45° round to 225°. The lower quarter of the circle stays free, so the smoke
        // spreads up and sideways.
        const double theta = (seededRandoms(i, 61) + double(i)) * (3 * pi / 2) / 14 - pi / 4;
        const double r = (1 + 0.5 * grow) * e * q.R * (0.2 + 0.75 * seededRandoms(i, 62));
        puffs.push_back({{s * (midX + r * std::cos(theta)), s * (q.J.y + 0.25 * grow * q.m + 0.8 * r * std::sin(theta))},
                         s * (1 + 0.8 * grow) * (0.12 + 0.88 * e) * q.R * (0.42 + 0.2 * seededRandoms(i, 63)),
                         double(i)});
    }
    puffs.push_back({{s * midX, s * (q.J.y + 0.2 * grow * q.m)}, s * 0.55 * q.R * e, 20});
    auto smoke = RetroKernels::smokePuffsImage(passRect(q.extent, s), puffs, 3 * p, d, s * q.m, 1 - d,
                                               {s * midX, s * q.J.y}, 1 + 1.5 * grow);
    if (!smoke)
        return std::nullopt;
    image::ColorMatrixVectors v;
    v.r = {0.95, 0, 0, 0};
    v.g = {0, 0.93, 0, 0};
    v.b = {0, 0, 1, 0};
    v.bias = {0.3, 0.3, 0.36, 0};
    return fullSize(image::colorMatrix(*smoke, v), s, q.extent);
}

struct FireTracks {
    Image fire, narrowGlow, wideGlow;
};

// The flames run along the ground from the jump point towards the viewer, then die out from the
// far end. Gives nothing until t passes 0.02, when the front sets off, or once heat is 0 at t =
// 0.96.
std::optional<FireTracks> timeJumpFireTracks(double p, const TimeJumpFrame& q)
{
    const double t = (p - 0.46) / 0.54;
    const double gIn = smoothstep(0.02, 0.17, t), gOut = smoothstep(0.55, 0.96, t), heat = 1 - gOut;
    if (!(gIn > 0) || !(heat > 0))
        return std::nullopt;
    const Rect& E = q.extent;
    const double Yh = E.minY() + 0.55 * q.H;
    // Places on the ground are measured as depth below the horizon Yh, with 1 at the frame's
    // bottom edge. J lies 0.15 H below and the edge 0.55 H, so k0 is 3.67 and the front starts at
    // 1 / 3.67 = 0.27. It ends at 1.7, beyond the edge. Moving the reciprocal evenly makes the
    // front speed up as it comes nearer.
    const double k0 = (Yh - E.minY()) / (Yh - q.J.y);
    const double nNear = 1 / (k0 + gIn * (1 / 1.7 - k0));
    const double nFar = 1 / (k0 + std::pow(gOut, 0.7) * (1 / 1.7 - k0));
    const double s = q.s;
    auto out = fireTracksKernel.apply(
        passRect(E, s), {Vec4{f(s * E.midX()), f(s * Yh), f(0.45 * q.W / (Yh - E.minY())), f(s * E.minY())},
                         Vec4{f(nFar), f(nNear), f(0.42 * q.H * s), 0.32f}, Vec4{f(3 * p), f(heat), 0, 0}});
    if (!out)
        return std::nullopt;
    FireTracks tracks;
    tracks.fire = fullSize(*out, s, E);
    // The glows are blurred on an eighth-size copy, so a sigma of 0.006 m acts like 0.048 m at
    // full size. The fire is laid on black first, because a screen blend needs opaque light.
    const Image small =
        image::lanczosScaleTransform(tracks.fire.compositedOver(Image::constant({0, 0, 0, 1})).cropped(E), 0.125)
            .clampedToExtent();
    auto glow = [&](double sigma) {
        return transitions::softened(small, sigma).transformed(AffineTransform::scale(8, 8)).cropped(E);
    };
    tracks.narrowGlow = glow(0.006 * q.m);
    tracks.wideGlow = glow(0.03 * q.m);
    return tracks;
}

struct Lightning {
    Image bolts, light;
    double flash = 0;
};

// Chooses up to count bolts from the frame edges to J and gives the strongest one's strength as
// flash. Everything comes from the frame number, so a frame looks the same whenever it is drawn.
// Gives nothing when all the bolts happen to be dark.
std::optional<Lightning> timeJumpLightning(int count, std::int64_t frame, const TimeJumpFrame& q)
{
    const Rect& E = q.extent;
    std::vector<LightningSegment> segments;
    LightningOptions options;
    options.seeds.emplace();
    options.strengths.emplace();
    const std::int64_t f0 = std::max<std::int64_t>(frame, 0);
    double flash = 0;
    for (int i = 0; i < count; ++i) {
        const auto ui = std::uint64_t(i);
        // Each bolt keeps its path for three or four frames, shifted by a start offset so that
        // they do not all jump together. With hold 3 and offset 1, frames 2, 3 and 4 give epoch 1
        // and frame 5 begins epoch 2. Raising a negative frame to 0 above keeps the division and
        // remainder from going negative.
        const std::int64_t offset = std::int64_t(4 * seededRandoms(0, ui));
        const std::int64_t hold = i % 2 == 0 ? 3 : 4;
        const std::int64_t epoch = (f0 + offset) / hold;
        const std::int64_t S = epoch * 104729 + std::int64_t(i) * 7919;
        auto v = [&](std::uint64_t k) { return seededRandoms(std::uint64_t(S), k); };
        const int side = int(4 * v(2));
        const double along = 0.1 + 0.8 * v(1);
        Point start;
        switch (side) {
        case 0: start = {E.minX() + q.W * along, E.minY()}; break;
        case 1: start = {E.minX() + q.W * along, E.maxY()}; break;
        case 2: start = {E.minX(), E.minY() + q.H * along}; break;
        default: start = {E.maxX(), E.minY() + q.H * along}; break;
        }
        const Point end{q.J.x + 0.1 * q.W * (v(3) - 0.5), q.J.y + 0.06 * q.H * (v(4) - 0.5)};
        double strength = 1;
        // The first frame of a strike is at full strength. On the others the bolt is dark 15 % of
        // the time and otherwise flickers between about 0.53 and 1.
        if ((f0 + offset) % hold != 0) {
            const double w = seededRandoms(std::uint64_t(frame) + std::uint64_t(S), 5);
            strength = w < 0.15 ? 0 : 0.45 + 0.55 * w;
        }
        // Segments, seeds and strengths are matched by position, so each bolt must add one entry
        // to all three, dark bolts included.
        segments.push_back({start, end});
        options.seeds->push_back(S);
        options.strengths->push_back(strength);
        flash = std::max(flash, strength);
    }
    if (!(flash > 0))
        return std::nullopt;
    options.detailSeed = 31 * frame;
    const LightningLight light = lightningBolts(segments, 0, options, E, std::max(0.007 * q.m, 1.5));
    return Lightning{light.bolts, light.skyFlash, flash};
}

// Sparks flying out of the jump point, slowing down and falling.
void drawSparkArcs(draw::BitmapContext& context, double time, double m, Point centre, double s)
{
    context.setLineCap(draw::LineCap::round);
    const double g = 0.06 * m, headWidth = std::max(0.005 * m * s, 1.0);
    // The divisor is 1 − e⁻⁴, which makes the ease exactly 1 at t = 1. The spark therefore covers
    // the length L in its lifetime, fast at first and then slowing.
    auto ease = [](double t) { return (1 - std::exp(-4 * t)) / 0.9816843611112658; };
    for (std::uint64_t i = 0; i < 16; ++i) {
        auto w = [i](std::uint64_t k) { return seededRandoms(i, k); };
        // The spark's age as a share of its life, which lasts 0.15 to 0.27 of the transition after
        // a random delay of up to 0.02. Its head is gone at 1, and its trail goes on fading until
        // 1.6.
        const double a = (time - 0.02 * w(71)) / (0.15 + 0.12 * w(72));
        if (!(a > 0 && a < 1.6))
            continue;
        const double theta = pi / 2 + 1.15 * pi * (w(73) - 0.5);
        const double L = m * (1.1 + 0.9 * w(74));
        // The place at age t: out along theta by the eased length, less a fall that grows with the
        // square of t. Scaling by s comes last, since the drawing is made at pass scale.
        auto P = [&](double t) {
            return Point{s * (centre.x + L * std::cos(theta) * ease(t)),
                         s * (centre.y + L * std::sin(theta) * ease(t) - g * t * t)};
        };
        auto stroke = [&](Point from, Point to) {
            draw::Path line;
            line.moveTo(from);
            line.lineTo(to);
            context.strokePath(line);
        };
        const double h = std::min(a, 1.0);
        const double trail = 0.22 * (1 - smoothstep(0.9, 1.6, a));
        for (int j = 0; j < 6; ++j) {
            // The trail is six pieces from the start to the head, each more opaque and narrower
            // than the one before, so the tail looks wide and faint.
            context.setStrokeColor({0.75, 0.75, 0.82, trail * (j + 1) / 6.0});
            context.setLineWidth(std::max(0.012 * m * s * (1 + 0.6 * (1 - h * (j + 1) / 6.0)), 1.0));
            stroke(P(h * j / 6.0), P(h * (j + 1) / 6.0));
        }
        if (a < 1) {
            context.setStrokeColor({1.0, 0.97, 0.9, 1 - smoothstep(0.7, 1.0, a)});
            context.setLineWidth(headWidth);
            stroke(P(std::max(a - 0.05, 0.0)), P(a));
        }
    }
}

} // namespace

// Charges light and lightning at J over the outgoing picture, switches pictures at p = 0.46 and
// lets fire tracks burn across the incoming one. The switch is covered by a flash that is full
// from 0.42 to 0.47, while smoke and sparks run on across it in both halves.
Image renderTimeJump(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& extent)
{
    if (extent.isEmpty() || !extent.isFinite())
        return Image();
    TimeJumpFrame q;
    q.extent = extent;
    q.W = extent.width;
    q.H = extent.height;
    q.m = std::min(q.W, q.H);
    q.R = std::hypot(q.W, q.H) / 2;
    q.J = {extent.midX(), extent.minY() + 0.4 * q.H};
    // Above 1000 pixels wide, the smoke, sparks and fire are drawn at half size, a quarter of the
    // pixels, and enlarged.
    q.s = q.W <= 1000 ? 1.0 : 0.5;
    const Image white = Image::constant(image::colorFromSRGB(1.0, 0.98, 0.95)).cropped(extent);
    const double a = smoothstep(0.395, 0.455, p), d = smoothstep(0.47, 0.64, p);
    const double flash = smoothstep(0.39, 0.42, p) * (1 - smoothstep(0.47, 0.58, p));
    const bool burst = a > 0 && d < 1;
    const std::optional<Image> smoke = timeJumpSmoke(p, q);
    const image::Color cold = image::colorFromSRGB(0.5, 0.75, 1.0);

    // Used by both halves with the same inputs, so the flash and sparks carry on without a jump
    // where the pictures change.
    auto flashAndSparks = [&](Image picture) {
        if (flash > 0) {
            const double fl = flash;
            picture = screenBlend(
                stretchedGlow(0, 1.3 * q.R, image::colorFromSRGB(0.45 * fl, 0.6 * fl, 0.35 * fl), 1.2, q.J, extent),
                picture, 1);
            picture = screenBlend(
                stretchedGlow(0.05 * q.R, 0.5 * q.R, image::colorFromSRGB(fl, fl, 0.85 * fl), 1.2, q.J, extent),
                picture, 1);
        }
        if (burst) {
            const Image sparks = drawnImage(passRect(extent, q.s), [&](draw::BitmapContext& c) {
                drawSparkArcs(c, p - 0.4, q.m, q.J, q.s);
            });
            picture = screenBlend(fullSize(sparks, q.s, extent), picture, 1);
        }
        return picture.cropped(extent);
    };

    if (p < 0.46) {
        // The charge is complete at p = 0.4, but this half runs on to 0.46, so qq reaches 1.15 and
        // has to be capped wherever it is used as a share.
        const double qq = p / 0.4, g = smoothstep(0, 0.3, qq);
        Image picture = image::colorMonochrome(from, cold, 0.25 * g);
        const double charge = std::pow(smoothstep(0.1, 1.0, qq), 1.6);
        if (charge > 0) {
            const double c = charge;
            const Image A = stretchedGlow(0, q.m * (0.25 + 0.5 * c), image::colorFromSRGB(0.45 * c, 0.4 * c, 0.85 * c),
                                          1.7, q.J, extent);
            const Image B = stretchedGlow(0.02 * q.m * c, q.m * (0.05 + 0.18 * c), image::colorFromSRGB(c, c, c), 1.7,
                                          q.J, extent);
            picture = lightWithGlow(picture, A, 1);
            picture = screenBlend(A, picture, 1);
            picture = screenBlend(B, picture, 1);
        }
        if (g > 0 && a < 0.35) {
            // The number of bolts grows from 1 to 8: at p = 0.2, qq is 0.5, 3.5 is cut to 3 and
            // the count is 4. The test on a ends the lightning soon after the smoke starts to
            // rise.
            const int count = int(7 * std::min(qq, 1.0)) + 1;
            if (auto bolts = timeJumpLightning(count, frame, q)) {
                picture = ravelmoss::exposureAdjust(picture, 0.25 * g * bolts->flash);
                picture = lightWithGlow(picture, bolts->light, g);
                picture = screenBlend(bolts->bolts, picture, g);
            }
        }
        if (smoke)
            picture = smoke->compositedOver(picture);
        return flashAndSparks(picture);
    }

    const double t = (p - 0.46) / 0.54;
    const double k = 1 - smoothstep(0.1, 0.75, t);
    double pulses = 0;
    // Three short white pulses on the incoming picture, centred on t = 0.16, 0.30 and 0.44, which
    // is p = 0.546, 0.622 and 0.698. The white laid on at the end is at most fully opaque.
    for (double c : {0.16, 0.30, 0.44}) pulses += std::exp(-std::pow((t - c) / 0.035, 2));
    Image picture = image::colorMonochrome(ravelmoss::exposureAdjust(to, 0.5 * k), cold, 0.45 * k);
    if (auto tracks = timeJumpFireTracks(p, q)) {
        // The order matters: the wide glow lights the picture, smoke and flash go over that, and
        // the flames with their narrow glow come last so that smoke does not dull them. Clamping
        // first brings the lit picture back into range.
        picture = image::colorClamp(lightWithGlow(picture, tracks->wideGlow, 1));
        if (smoke)
            picture = smoke->compositedOver(picture);
        picture = flashAndSparks(picture);
        picture = tracks->fire.compositedOver(picture);
        picture = screenBlend(tracks->narrowGlow, picture, 1);
    } else {
        if (smoke)
            picture = smoke->compositedOver(picture);
        picture = flashAndSparks(picture);
    }
    return withAlpha(white, std::min(0.85 * pulses, 1.0)).compositedOver(picture.cropped(extent)).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

namespace {

// The script's lines, or none for the built-in ones.
std::vector<std::string> linesOf(const TransitionCall& call)
{
    // An empty list supplied by the call counts the same as no script, because the renderers put
    // in their own lines whenever the list is empty.
    return call.script ? *call.script : std::vector<std::string>{};
}

} // namespace

Drawn drawHyperspace(const TransitionCall& call)
{
    return TransitionRenderer::renderHyperspace(call.from, call.to, call.progress, call.extent);
}

Drawn drawTimeJump(const TransitionCall& call)
{
    return TransitionRenderer::renderTimeJump(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

Drawn drawDigitalRain(const TransitionCall& call)
{
    // Passes the clip's length and not the frame number; the renderer gets its time from progress
    // multiplied by that length.
    return TransitionRenderer::renderDigitalRain(call.from, call.to, call.frames, call.progress, call.extent);
}

Drawn drawMapRoute(const TransitionCall& call)
{
    return TransitionRenderer::renderMapRoute(call.from, call.to, call.progress, call.extent);
}

Drawn drawTrailerCard(const TransitionCall& call)
{
    return TransitionRenderer::renderTrailerCard(call.from, call.to, linesOf(call), call.frameIndex(), call.progress,
                                                 call.extent);
}

Drawn drawComputerTerminal(const TransitionCall& call)
{
    return TransitionRenderer::renderComputerTerminal(call.from, call.to, linesOf(call), call.frameIndex(),
                                                      call.frames, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
