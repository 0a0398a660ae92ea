/*
 * Draws a ball of layered glows and lightning bolts, and places it between two palms found in the
 * picture. The placing code reads what the memory holds, decides whether this frame needs a hand
 * scan, hands over the new record, and derives charge, fade, centre and radius from the entries
 * that come back. A record has five slots: two palms, mean reach, the pair of together flag and
 * time both palms were seen, and the time of the record. The ball drawing takes its variation from
 * the 30-a-second frame number. The effect body at the end supplies the stored parameters.
 */
#include "core/effects/ElectricPower.h"

#include "base/Numeric.h"
#include "base/SplitMix.h"
#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/LightBodies.h"
#include "core/effects/internal/LightKit.h"
#include "core/effects/vision/DetectionMemory.h"
#include "core/effects/vision/HandPose.h"
#include "core/model/EffectParameter.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/LightningBolts.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"
#include "platform/vision/Fingertip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

namespace {

std::int64_t frameAt(double time) { return static_cast<std::int64_t>(std::round(std::clamp(time, -1e15, 1e15) * 30)); }

Point mid(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

std::string rectText(const Rect& r)
{
    char text[160];
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f, %.1f)", r.x, r.y, r.width, r.height);
    return text;
}

bool present(const DetectionMemory::Points& p, std::size_t slot) { return p.size() > slot && p[slot].has_value(); }

// Decides whether a frame outside the regular scans deserves one: the last record must show the
// palms together, and must not have been made at this same frame. A record with fewer than five
// slots never asks for a scan.
bool wantsScan(const DetectionMemory::Points& last, double time)
{
    if (last.size() < 5 || !present(last, 3) || !present(last, 4) || !(last[3]->x > 0.5))
        return false;
    return frameAt(time) != frameAt(last[4]->x);
}

} // namespace

namespace EffectRenderer {

BoltFlicker boltFlicker(std::int64_t i, std::int64_t frame)
{
    const auto offset = static_cast<std::int64_t>(4 * splitMixDraw(static_cast<std::uint64_t>(i) * 0xBF58476D1CE4E5B9ull));
    const std::int64_t period = i % 2 == 0 ? 3 : 4;
    // Negative frames count as 0, so that the remainder below cannot turn negative.
    const std::int64_t k = std::max<std::int64_t>(frame, 0) + offset;
    const std::int64_t q = k / period, remainder = k % period;
    // The id moves on with q, so the shape holds for one period. With i = 2 and offset 1, frames 2
    // to 4 give k = 3 to 5, q = 1 and id 15838 + 104729 = 120567. The first frame of a period is
    // at full brightness.
    const std::int64_t id = 7919 * i + 104729 * q;
    if (remainder == 0)
        return {id, 1};
    // Adding the frame to the id redraws the brightness while the shape stays. A draw below 0.12
    // puts the bolt out for this frame; the others give 0.56 to 1.
    const double u = splitMixDraw(static_cast<std::uint64_t>(id + frame) * splitMixGamma + 0xBCB9652190787C9Dull);
    return {id, u < 0.12 ? 0 : 0.5 + 0.5 * u};
}

Image electricBall(const Image& image, const std::vector<Point>& points, Point c, double r, const Rect& rect,
                   double time, double s, double e)
{
    // Writing !(r > 0) rather than r <= 0 also turns away a NaN radius.
    if (rect.isEmpty() || !rect.isFinite() || !(r > 0) || !std::isfinite(r) || !std::isfinite(c.x) || !std::isfinite(c.y))
        return image;
    const std::int64_t frame = frameAt(time);
    const double F = 0.88 + 0.24 * splitMixDraw(static_cast<std::uint64_t>(frame) * splitMixGamma + 0x3B69F3FBCA42480Full);
    const double L = s * (0.45 * e + 0.55);

    const Image halo = gaussianGlow({0.2f, 0.55f, 1, 1}, c, 3.4 * r);
    // Multiplying the brightened copy by the halo keeps the added light near the ball and tints it
    // blue; screening then lays that light over the picture instead of replacing it.
    const Image lit = image::multiplyCompositing(ravelmoss::exposureAdjust(image, 1.2), halo);
    const Image P1 = screenBlend(lit, image, 0.8 * L * F);
    const Image P2 = screenBlend(gaussianGlow({0.1f, 0.4f, 0.85f, 1}, c, 1.5 * r), P1, L * F);

    // Bolts are drawn on a half-size canvas whose origin is the rectangle's corner. A side shorter
    // than 1 rounds to 0 here, and the bolts are then left out.
    const double cw = std::round(rect.width / 2), ch = std::round(rect.height / 2);
    const auto toCanvas = [&](Point p) { return Point{(p.x - rect.x) * 0.5, (p.y - rect.y) * 0.5}; };
    std::vector<LightningSegment> segments;
    std::vector<std::int64_t> seeds;
    std::vector<double> strengths, widths;
    const int n = 8 + int(std::round(8 * e));
    for (int i = 0; i < n; ++i) {
        const BoltFlicker f = boltFlicker(i, frame);
        // Each free bolt stays in its own slice of the circle, and the draw picks the place within
        // it. With n = 8, i = 2 and a draw of 0.5 the angle is 2.5/8 of a turn, or 112.5°.
        const double angle = 2 * std::numbers::pi * (splitMixDraw(static_cast<std::uint64_t>(f.id) * splitMixGamma + 0xBF58476D1CE4E5B9ull) + i) / n;
        const double length = r * (0.4 + 0.7 * splitMixDraw(static_cast<std::uint64_t>(f.id) * splitMixGamma + 0x7EB08EDA39C9CB72ull));
        segments.push_back({toCanvas(c), toCanvas({c.x + length * std::cos(angle), c.y + length * std::sin(angle)})});
        seeds.push_back(f.id);
        strengths.push_back(0.75 * f.brightness);
        widths.push_back(0.5);
    }
    for (std::size_t j = 0; j < points.size(); ++j)
        for (int k = 0; k < 2; ++k) {
            // Indices from 40 up keep these bolts apart from the free ones, which number 8 to 16
            // for energies of 0 to 1.
            const BoltFlicker f = boltFlicker(40 + 2 * std::int64_t(j) + k, frame);
            segments.push_back({toCanvas(c), toCanvas(points[j])});
            seeds.push_back(f.id);
            // The first bolt to a point never drops below 0.7, so the link to it stays visible
            // when the flicker draw is 0; the thinner second one may go dark.
            strengths.push_back(k == 0 ? std::max(f.brightness, 0.7) : 0.7 * f.brightness);
            widths.push_back(k == 0 ? 1 : 0.6);
        }
    LightningOptions options;
    options.seeds = seeds;
    options.detailSeed = frame * 31;
    options.strengths = strengths;
    options.widthFactors = widths;
    options.bluer = true;
    Image P3 = P2;
    if (cw >= 1 && ch >= 1) {
        const Rect canvas{0, 0, cw, ch};
        const LightningLight bolts = lightningBolts(segments, 0, options, canvas, std::max(0.012 * r, 1.0));
        // The scale comes from the rounded canvas size, not a plain 2, so the result fills the
        // rectangle exactly: a width of 101 has a canvas of 51 and is scaled by 101/51.
        const Image up = bolts.bolts.transformed(AffineTransform{rect.width / cw, 0, 0, rect.height / ch, rect.x, rect.y})
                             .cropped(rect);
        P3 = screenBlend(up, P2, s);
    }
    const Image P4 = screenBlend(gaussianGlow({0.3f, 0.75f, 1, 1}, c, 0.7 * r), P3, L * F);
    const double hot = image::renderHeadroom() > 1 ? 1.8 : 1;
    const Image white = gaussianGlow({0.95f, 0.99f, 1, 1}, c, 0.42 * r);
    const Image P6 = screenBlend(white, screenBlend(white, P4, L * F), L * F * hot);
    return P6.cropped(rect);
}

Image electricPower(const Image& image, bool enlarged, const Rect& rect, double time, double energy, double size,
                    const UUID& layer, const std::shared_ptr<const vision::Fingertip>& hands)
{
    if (image.isEmpty() || rect.isEmpty() || !rect.isFinite() || !std::isfinite(time))
        return image;
    const double W = rect.width, H = rect.height;
    // This branch returns before the memory and the hands are touched, so previews leave no
    // records behind.
    if (enlarged)
        return electricBall(image, {{rect.minX() + 0.08 * W, rect.midY()}, {rect.maxX() - 0.08 * W, rect.midY()}},
                            {rect.midX(), rect.midY()}, 0.36 * H, rect, time, 1, energy);

    // Kept per layer as well as per canvas, so that two layers, or a preview
    // and an export of different sizes, never share one ball.
    const std::string key = "ball " + layer.string() + " " + rectText(rect);
    DetectionMemory& memory = DetectionMemory::shared();
    const auto before = memory.remember(std::nullopt, key, time, 0.6, 0.3);
    // This points into the list above, which must therefore stay alive until the one-palm case
    // below has used it.
    const DetectionMemory::Points* last = before.empty() ? nullptr : &before.back();

    std::optional<DetectionMemory::Points> record;
    // Even frames are scanned, and so are frames with nothing remembered; odd frames otherwise
    // join in while the palms are together.
    const bool scan = frameAt(time) % 2 == 0 || !last || wantsScan(*last, time);
    if (scan && hands) {
        std::vector<std::pair<Point, double>> palms;
        // Palm positions are fractions of the picture, so they need a finite extent to scale by;
        // an unbounded picture uses the rectangle instead.
        const Rect e = image.extent().isInfinite() ? rect : image.extent().rect();
        for (const auto& h : hands->scanHands(image))
            palms.push_back({{e.x + h.palm.x * e.width, e.y + h.palm.y * e.height}, h.reach * e.height});
        if (palms.size() >= 2) {
            auto a = palms[0], b = palms[1];
            if (b.first.x < a.first.x)
                std::swap(a, b);
            const double apart = std::hypot(a.first.x - b.first.x, a.first.y - b.first.y);
            // Together means closer than eight times the larger reach: reaches of 40 and 50 set
            // the limit at 400. The time stored beside the flag later drives the fade.
            const double together = apart < 8 * std::max(a.second, b.second) ? 1 : 0;
            record = DetectionMemory::Points{a.first, b.first, Point{(a.second + b.second) / 2, 0},
                                             Point{together, time}, Point{time, 0}};
        } else if (palms.size() == 1 && last && present(*last, 0) && present(*last, 1)) {
            // With one palm found, the nearer remembered palm moves and the other stays. The flag
            // and its time are copied unchanged, so the ball still fades unless both palms are
            // seen again.
            record = *last;
            record->resize(std::max<std::size_t>(record->size(), 5));
            const Point p = palms[0].first;
            const double d0 = std::hypot(p.x - (*last)[0]->x, p.y - (*last)[0]->y);
            const double d1 = std::hypot(p.x - (*last)[1]->x, p.y - (*last)[1]->y);
            (*record)[d0 < d1 ? 0 : 1] = p;
            (*record)[4] = Point{time, 0};
        }
    }
    const auto entries = memory.remember(record, key, time, 0.6, 0.3);
    if (entries.empty())
        return image;
    const DetectionMemory::Points& newest = entries.back();
    if (!present(newest, 0) || !present(newest, 1) || !present(newest, 3))
        return image;
    const Point A = *newest[0], B = *newest[1];

    double sum = 0;
    int count = 0;
    for (const auto& entry : entries) {
        const double at = present(entry, 4) ? entry[4]->x : 0;
        // The charge is the mean together flag over the last 0.4 s: three together out of six
        // entries give 0.5.
        if (at > time - 0.4) {
            sum += present(entry, 3) ? entry[3]->x : 0;
            ++count;
        }
    }
    const double charge = count ? std::clamp(sum / count, 0.0, 1.0) : 0;
    const double age = time - newest[3]->y;
    // Full until 0.1 s after both palms were last seen, half at 0.225 s and gone at 0.35 s, all
    // scaled by the eased charge.
    const double strength = (1 - smoothstep(0.1, 0.35, age)) * smoothstep(0, 1, charge);
    if (!(strength > 0.01))
        return image;

    std::vector<Point> trail;
    const std::size_t from = entries.size() > 8 ? entries.size() - 8 : 0;
    for (std::size_t i = from; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (present(entry, 3) && entry[3]->x > 0.5 && present(entry, 0) && present(entry, 1))
            trail.push_back(mid(*entry[0], *entry[1]));
    }
    // The newest midpoint is added even if the loop has just added it, so the trail is never
    // empty.
    trail.push_back(mid(A, B));
    const double reach = present(newest, 2) ? newest[2]->x : 0;
    const Point centre = Fingertip::smoothedTip(trail, reach, H);
    const double span = std::hypot(A.x - B.x, A.y - B.y);
    // The radius follows the gap between the palms, with a floor from the reach and a cap from the
    // rectangle. Size 0.5 and a span of 300 give 0.4 × 300 = 120, if neither limit applies.
    const double radius = std::min(std::max((0.36 * size + 0.22) * span, 0.4 * reach), 0.45 * std::min(W, H));
    return electricBall(image, {A, B}, centre, radius * (0.7 * strength + 0.3), rect, time, strength, energy);
}

} // namespace EffectRenderer

namespace effectBodies {

std::optional<Image> electricPower(const EffectCall& c)
{
    const auto stored = c.effect.parameters.find(std::string(EffectParameter::enlargeKey));
    // A missing parameter counts as not enlarged, as does a stored value of 1 or less.
    const bool enlarged = stored != c.effect.parameters.end() && stored->second > 1;
    return EffectRenderer::electricPower(c.image, enlarged, c.rect, c.time, c.value("energy"), c.value("size"),
                                         c.effect.id, vision::Fingertip::standard());
}

} // namespace effectBodies

} // namespace ravelmoss
