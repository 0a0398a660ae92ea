/*
 * Turns a transition's kind, progress and frame size into plain numbers: edge positions, offsets,
 * weights, angles and radii. Nothing is kept between calls. The functions that take a kind answer
 * nullopt for one outside their family. softWipe fills in the values that opaque() and clear()
 * later read, and pageCurl takes its shading from pageCurlShading.
 */
#include "core/render/JoinGeometry.h"

#include "platform/image/filters/FilterFormulas.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::JoinGeometry {

Point SoftWipe::opaque() const
{
    // The weight (reach - t) / softness is 1 here and 0 at clear(): with reach 30 and softness 10
    // the band lies from 20 to 30.
    return {origin.x + (reach - softness) * direction.x, origin.y + (reach - softness) * direction.y};
}

Point SoftWipe::clear() const { return {origin.x + reach * direction.x, origin.y + reach * direction.y}; }

std::optional<SoftWipe> softWipe(TransitionKind kind, double progress, double softness, const Rect& e)
{
    const double w = e.width, h = e.height;
    // The length of the vector (1/w, 1/h), used to make the diagonal directions unit vectors.
    // Diagonal wipes therefore need both sides above zero.
    const double l = std::sqrt(1 / (w * w) + 1 / (h * h));
    SoftWipe wipe;
    switch (kind) {
    case TransitionKind::wipeLeft: wipe.origin = {e.maxX(), e.minY()}, wipe.direction = {-1, 0}, wipe.span = w; break;
    case TransitionKind::wipeRight: wipe.origin = {e.minX(), e.minY()}, wipe.direction = {1, 0}, wipe.span = w; break;
    case TransitionKind::wipeUp: wipe.origin = {e.minX(), e.minY()}, wipe.direction = {0, 1}, wipe.span = h; break;
    case TransitionKind::wipeDown: wipe.origin = {e.minX(), e.maxY()}, wipe.direction = {0, -1}, wipe.span = h; break;
    case TransitionKind::wipeBottomLeft:
        // Crossing to the opposite corner covers w * (1/w) / l + h * (1/h) / l = 2 / l. For 300 by
        // 400, l is 1/240, the direction (-0.8, -0.6) and the span 480.
        wipe.origin = {e.maxX(), e.maxY()}, wipe.direction = {-(1 / w) / l, -(1 / h) / l}, wipe.span = 2 / l;
        break;
    case TransitionKind::wipeBottomRight:
        wipe.origin = {e.minX(), e.maxY()}, wipe.direction = {(1 / w) / l, -(1 / h) / l}, wipe.span = 2 / l;
        break;
    default: return std::nullopt; // (no other kind is a soft wipe)
    }
    wipe.softness = softness;
    // With span 100 and softness 10, reach goes from 0 to 110; at half progress it is 55, centring
    // the band on 50.
    wipe.reach = progress * (wipe.span + softness);
    return wipe;
}

std::optional<Slide> slide(TransitionKind kind, double progress, const Size& size)
{
    const double p = progress, w = size.width, h = size.height;
    switch (kind) {
    // The pictures stay exactly one width apart, so no gap opens: at w = 100 and p = 0.25 they sit
    // at -25 and 75.
    case TransitionKind::slideLeft: return Slide{{-p * w, 0}, {(1 - p) * w, 0}};
    case TransitionKind::slideRight: return Slide{{p * w, 0}, {-(1 - p) * w, 0}};
    case TransitionKind::slideUp: return Slide{{0, p * h}, {0, -(1 - p) * h}};
    case TransitionKind::slideDown: return Slide{{0, -p * h}, {0, (1 - p) * h}};
    default: return std::nullopt; // (no other kind is a slide)
    }
}

std::optional<Mix> mix(TransitionKind kind, double progress)
{
    const double p = progress;
    Mix m;
    if (kind == TransitionKind::crossDissolve) {
        // These two already sum to 1, so `colour` keeps its 0.
        m.from = 1 - p;
        m.to = p;
        return m;
    }
    if (kind != TransitionKind::fadeThroughBlack && kind != TransitionKind::fadeThroughWhite) return std::nullopt;
    if (kind == TransitionKind::fadeThroughWhite) m.tint = {1, 1, 1, 1};
    // Only one picture has weight at a time. At p = 0.25, `from` and `colour` are both 0.5; at 0.5
    // the colour has all the weight.
    if (p < 0.5)
        m.from = 1 - 2 * p;
    else
        m.to = 2 * p - 1;
    m.colour = 1 - m.from - m.to;
    return m;
}

double PageCurlShading::at(Point p) const
{
    return alpha * (1 - image::formulas::linearGradientWeight({p.x, p.y}, {start.x, start.y}, {end.x, end.y}));
}

PageCurlShading pageCurlShading(const Rect& extent)
{
    PageCurlShading shading;
    // With y up, maxY is the top edge.
    shading.start = {extent.minX(), extent.maxY()};
    shading.end = {extent.maxX(), extent.minY()};
    return shading;
}

std::optional<PageCurl> pageCurl(TransitionKind kind, const Rect& extent)
{
    if (kind != TransitionKind::pageCurl && kind != TransitionKind::pageCurlRight) return std::nullopt;
    // Turned 0.85 π to the left, 0.15 π to the right; a radius of 0.15 of
    // the shorter side.
    const float pi = 3.1415925f;
    PageCurl curl;
    // The product is taken in float and only then widened; computing in double would give slightly
    // different values from single precision.
    curl.angle = double(kind == TransitionKind::pageCurl ? 0.85f * pi : 0.15f * pi);
    curl.radius = double(0.15f * float(std::min(extent.width, extent.height)));
    curl.shading = pageCurlShading(extent);
    return curl;
}

} // namespace ravelmoss::JoinGeometry
