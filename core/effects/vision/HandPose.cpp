#include "core/effects/vision/HandPose.h"

#include "base/Numeric.h"
#include "core/effects/vision/DetectionMemory.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ravelmoss {

using image::Image;

namespace {

// The hand models of this system, every joint they place taken as found.
class ModelHandPoseFinder final : public HandPoseFinder {
public:
    std::vector<HandJoints> detectHands(const Image& picture) const override
    {
        std::vector<HandJoints> hands;
        for (const auto& j : vision::Fingertip::detectJoints(picture))
            hands.push_back({j.wrist, j.indexTip, j.indexKnuckle, j.littleKnuckle, j.thumbTip, j.middleTip, j.ringTip,
                             j.littleTip});
        return hands;
    }
};

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Measures {
    Point wrist, tip, knuckle;
    double span = 0, extension = 0, dominance = 0;
    bool pointing = false;
};

std::optional<Measures> measured(const HandJoints& j)
{
    if (!j.wrist || !j.indexTip || !j.indexKnuckle)
        return std::nullopt;
    Measures m{*j.wrist, *j.indexTip, *j.indexKnuckle};
    m.span = distance(m.knuckle, m.wrist);
    if (!(m.span > 2.0))
        return std::nullopt;
    std::optional<double> farthest;
    for (const auto& other : {j.middleTip, j.ringTip, j.littleTip})
        if (other)
            farthest = std::max(farthest.value_or(0.0), distance(*other, m.wrist));
    const double reach = distance(m.tip, m.wrist);
    m.extension = reach / m.span;
    m.dominance = farthest ? reach / std::max(*farthest, 1.0) : 1.3;
    m.pointing = m.extension > 1.55 && (!farthest || m.dominance > 1.25);
    return m;
}

} // namespace

std::shared_ptr<const HandPoseFinder> HandPoseFinder::standard()
{
    static const auto finder = std::make_shared<const ModelHandPoseFinder>();
    return finder;
}

namespace Fingertip {

std::optional<vision::Fingertip::Hand> handRecord(const Rect& e, const HandJoints& j)
{
    const auto m = measured(j);
    if (!m || !(e.width > 0) || !(e.height > 0))
        return std::nullopt;
    const Point little = j.littleKnuckle.value_or(m->knuckle);
    const Point thumb = j.thumbTip.value_or(m->tip);
    const auto norm = [&](Point p) { return Point{(p.x - e.x) / e.width, (p.y - e.y) / e.height}; };
    const Point palm{(m->wrist.x + m->knuckle.x + little.x) / 3, (m->wrist.y + m->knuckle.y + little.y) / 3};
    return vision::Fingertip::Hand{norm(m->tip), norm(m->knuckle), norm(thumb), norm(palm), m->span / e.height,
                                   m->pointing};
}

std::vector<vision::Fingertip::Hand> scanHands(const Image& picture, const HandPoseFinder& finder)
{
    if (picture.isEmpty() || picture.extent().isInfinite())
        return {};
    const Rect e = picture.extent().rect();
    if (!(e.width >= 2) || !(e.height >= 2))
        return {};
    std::vector<vision::Fingertip::Hand> hands;
    for (const HandJoints& j : finder.detectHands(picture))
        if (auto record = handRecord(e, j))
            hands.push_back(*record);
    return hands;
}

std::optional<std::pair<Hand, double>> scoredHand(const HandJoints& j)
{
    const auto m = measured(j);
    if (!m)
        return std::nullopt;
    return std::pair{Hand{m->tip, m->span, m->pointing}, (m->pointing ? 10.0 : 0.0) + m->extension * m->dominance};
}

std::optional<Hand> pointingHand(const Image& picture, const HandPoseFinder& finder)
{
    std::optional<std::pair<Hand, double>> best;
    for (const HandJoints& j : finder.detectHands(picture))
        if (auto scored = scoredHand(j); scored && (!best || scored->second > best->second))
            best = scored;
    if (!best)
        return std::nullopt;
    return best->first;
}

std::vector<Palm> detectPalms(const Image& picture, const HandPoseFinder& finder)
{
    std::vector<Palm> palms;
    for (const HandJoints& j : finder.detectHands(picture)) {
        if (!j.wrist || !j.indexKnuckle)
            continue;
        const double span = distance(*j.indexKnuckle, *j.wrist);
        if (!(span > 2.0))
            continue;
        const Point k = *j.indexKnuckle, w = *j.wrist, l = j.littleKnuckle.value_or(k);
        palms.push_back({{(w.x + k.x + l.x) / 3, (w.y + k.y + l.y) / 3}, span});
    }
    std::stable_sort(palms.begin(), palms.end(), [](const Palm& a, const Palm& b) { return a.reach > b.reach; });
    return palms;
}

Point smoothedTip(const std::vector<Point>& points, double reach, double size)
{
    if (points.empty())
        return {0, 0};
    const double r = std::max(reach, 0.2 * size);
    Point q = points.front();
    for (std::size_t n = 1; n < points.size(); ++n) {
        const Point p = points[n];
        const double d = distance(p, q);
        const double t = r > 0 ? std::clamp((d / r - 0.01) / 0.04, 0.0, 1.0) : 1.0;
        const double a = 0.35 + 0.65 * smoothCurve(t);
        q = {q.x + (p.x - q.x) * a, q.y + (p.y - q.y) * a};
    }
    return q;
}

std::string memoryKey(const Rect& rect)
{
    char text[160];
    std::snprintf(text, sizeof text, "fingertip %.17g %.17g %.17g %.17g", rect.x, rect.y, rect.width, rect.height);
    return text;
}

Image render(const Image& picture, const Rect& rect, double t, double intensity, double size,
             const HandPoseFinder& finder)
{
    if (rect.isEmpty() || !rect.isFinite() || !std::isfinite(t) || picture.isEmpty())
        return picture;
    DetectionMemory& memory = DetectionMemory::shared();
    const std::string key = memoryKey(rect);
    const std::vector<DetectionMemory::Points> before = memory.remember(std::nullopt, key, t, 0.6, 0.3);

    // Detection runs on even frames (at 30 a second), and on odd ones unless
    // the newest record is a hand that does not point or was stored at this
    // very frame.
    const double frame = std::round(t * 30);
    bool detect = std::fmod(std::abs(frame), 2.0) == 0 || before.empty();
    if (!detect) {
        const auto& newest = before.back();
        if (newest.size() > 2 && newest[2] && newest[2]->x > 0.5 && std::round(newest[2]->y * 30) != frame)
            detect = true;
    }
    std::optional<DetectionMemory::Points> points;
    if (detect)
        if (const auto hand = pointingHand(picture, finder))
            points = DetectionMemory::Points{hand->tip, Point{hand->reach, hand->reach},
                                             Point{hand->pointing ? 1.0 : 0.0, t}};

    const std::vector<DetectionMemory::Points> history = memory.remember(points, key, t, 0.6, 0.3);
    const auto slot = [](const DetectionMemory::Points& p, std::size_t i) -> std::optional<Point> {
        return i < p.size() ? p[i] : std::nullopt;
    };
    if (history.empty() || !slot(history.back(), 2))
        return picture;
    const double last = slot(history.back(), 2)->y;

    double pointingSum = 0;
    int recent = 0;
    for (const auto& record : history) {
        const auto s2 = slot(record, 2);
        if ((s2 ? s2->y : 0.0) > t - 0.3) {
            pointingSum += s2 ? s2->x : 0.0;
            ++recent;
        }
    }
    const double share = std::clamp(pointingSum / std::max(recent, 1), 0.0, 1.0);
    const double fade = std::clamp((t - last) / 0.3, 0.0, 1.0);
    const double alpha = (1 - smoothCurve(fade)) * smoothCurve(share);
    if (!(alpha > 0.01))
        return picture;

    std::vector<const DetectionMemory::Points*> trail;
    for (std::size_t n = history.size() > 8 ? history.size() - 8 : 0; n < history.size(); ++n) {
        const auto s2 = slot(history[n], 2);
        if (s2 && s2->x > 0.5)
            trail.push_back(&history[n]);
    }
    if (trail.empty())
        return picture;
    double reachSum = 0;
    const std::size_t newest = std::min<std::size_t>(4, trail.size());
    for (std::size_t n = trail.size() - newest; n < trail.size(); ++n) {
        const auto s1 = slot(*trail[n], 1);
        reachSum += s1 ? s1->x : 0.0;
    }
    const double reachAvg = reachSum / double(newest);
    std::vector<Point> path;
    for (const auto* record : trail)
        if (const auto s0 = slot(*record, 0))
            path.push_back(*s0);
    const Point tip = smoothedTip(path, reachAvg, rect.height);

    const double level = (1 + 0.06 * std::sin(5.3 * t) + 0.04 * std::sin(8.9 * t + 1.0)) * intensity * alpha;
    const double grow = std::max(2 * size - 1, 0.0), spread = 0.6 + 0.8 * size;
    const double r = spread * std::max(0.35 * reachAvg, 0.02 * std::min(rect.width, rect.height));
    const double R = (1 + 2.6 * grow * grow / spread) * r;

    const Image glowA = gaussianGlow(image::colorFromSRGB(1.0, 0.42, 0.2), tip, 10 * r);
    const Image lit = image::multiplyCompositing(ravelmoss::exposureAdjust(picture, 1.4), glowA);
    Image out = screenBlend(lit, picture, 0.7 * level);
    out = screenBlend(gaussianGlow(image::colorFromSRGB(1.0, 0.3, 0.12), tip, 4.5 * R), out, level);
    out = screenBlend(gaussianGlow(image::colorFromSRGB(1.0, 0.75, 0.55), tip, 1.8 * R), out, level);
    const double hot = image::renderHeadroom() > 1 ? 1.8 : 1.0;
    out = screenBlend(gaussianGlow(image::colorFromSRGB(1.0, 1.0, 0.95), tip, 0.7 * R), out, level * hot);
    return out.cropped(rect);
}

} // namespace Fingertip

Image gaussianGlow(image::Color colour, Point centre, double radius)
{
    // Under half a pixel a glow is a point; the floor also keeps a zero or
    // NaN radius from giving no glow at all.
    if (!(radius >= 0.5)) radius = 0.5;
    if (auto glow = image::gaussianGradient({centre.x, centre.y, 0, 0}, radius, colour, image::Color{0, 0, 0, 1}))
        return *glow;
    return Image::constant({0, 0, 0, 1});
}

} // namespace ravelmoss
