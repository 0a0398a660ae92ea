/*
 * Draws sparks along a pointing fingertip's path and a glow at the tip. render picks a hand track
 * (the demo figure, the layer's own or one found live), has sparkTrail turn it into glows for the
 * current time, lays their light over the picture and screens the tip glow on top. Tracks hold one
 * sample per frame at 30 a second, counted from path.first, with positions as fractions of the
 * rectangle. Sparks come from draws seeded by frame, hand and slot, so they need no stored state;
 * live tracking keeps its detections in the shared DetectionMemory.
 */
#include "core/effects/particles/SpellSparks.h"

#include "base/Numeric.h"
#include "core/effects/vision/DetectionMemory.h"
#include "core/effects/vision/HandPose.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace ravelmoss::SpellSparks {

using image::Image;

namespace {

// k selects a separate draw for seed s. sparkTrail uses 1 to 11 and the tip's flicker 21; reusing
// a number ties two traits of a spark together.
double u(std::int64_t s, std::uint64_t k) { return seededRandoms(std::uint64_t(s), k); }

// Frame numbers at 30 a second, held where a 64-bit number reaches.
std::int64_t frameAt(double time) { return std::int64_t(std::clamp(std::floor(30 * time + 0.000001), -0x1.0p60, 0x1.0p60)); }

// Seventeen significant digits tell any two different finite doubles apart, so rectangles that
// differ at all keep separate detections.
std::string memoryKey(const Rect& rect)
{
    char text[160];
    std::snprintf(text, sizeof text, "spell sparks %.17g %.17g %.17g %.17g", rect.x, rect.y, rect.width, rect.height);
    return text;
}

// Null stands for both a frame outside the track and a gap in it. The pointer looks into the
// track, so it must not outlive it.
const HandPath::Point* sampleAt(const std::vector<std::optional<HandPath::Point>>& track, std::int64_t index)
{
    if (index < 0 || index >= std::int64_t(track.size()) || !track[std::size_t(index)])
        return nullptr;
    return &*track[std::size_t(index)];
}

} // namespace

HandPath demoHandPath(double time)
{
    HandPath path;
    path.first = 0;
    // Rounding up gives the moving tip a later sample to head for: at 1.01 s the track runs to
    // frame 31, past 30.3.
    const std::int64_t last = std::int64_t(std::clamp(std::ceil(30 * time), 0.0, 100000.0));
    std::vector<std::optional<HandPath::Point>> track;
    for (std::int64_t i = 0; i <= last; ++i) {
        const double s = double(i) / 30;
        const Point p{0.5 + 0.3 * std::sin(2.1 * s), 0.5 + 0.3 * std::sin(3.4 * s + 0.6)};
        track.push_back(HandPath::Point{p, p, p, p, 0.1, true});
    }
    path.tracks.push_back(std::move(track));
    return path;
}

std::optional<HandPath> trackedHands(const Image& picture, const Rect& rect, double t, double span,
                                     const HandPoseFinder& finder)
{
    DetectionMemory& memory = DetectionMemory::shared();
    const std::string key = memoryKey(rect);
    // Passing no entry reads what is remembered, which decides whether this frame needs a
    // detection at all; the second call below adds the result.
    const auto before = memory.remember(std::nullopt, key, t, span, span);
    const double frame = std::round(30 * t);
    // Even frames look for a hand; odd ones do so when nothing is remembered or the newest hand
    // was pointing. A pointing hand is thus followed at 30 a second, another at 15.
    bool detect = std::fmod(std::abs(frame), 2.0) == 0 || before.empty();
    if (!detect) {
        const auto& newest = before.back();
        const auto s2 = newest.size() > 2 ? newest[2] : std::nullopt;
        detect = s2 && s2->x > 0.5 && std::round(30 * s2->y) != frame; // still pointing, found at another frame
    }
    std::optional<DetectionMemory::Points> entry;
    if (detect)
        if (const auto hand = Fingertip::pointingHand(picture, finder))
            entry = DetectionMemory::Points{hand->tip, Point{hand->reach, hand->reach},
                                            Point{hand->pointing ? 1.0 : 0.0, t}};
    const auto run = memory.remember(entry, key, t, span, span);
    if (run.empty() || run.front().size() < 3 || !run.front()[2])
        return std::nullopt;

    HandPath path;
    path.first = frameAt(run.front()[2]->y);
    const std::int64_t count = std::clamp<std::int64_t>(frameAt(t) - path.first + 1, 0, 100000);
    std::vector<std::optional<HandPath::Point>> track(static_cast<std::size_t>(count));
    for (const auto& e : run) {
        if (e.size() < 3 || !e[0] || !e[1] || !e[2])
            continue;
        const std::int64_t i = frameAt(e[2]->y) - path.first;
        if (i < 0 || i >= count)
            continue;
        const Point p{(e[0]->x - rect.x) / rect.width, (e[0]->y - rect.y) / rect.height};
        track[std::size_t(i)] = HandPath::Point{p, p, p, p, e[1]->x / rect.height, e[2]->x > 0.5};
    }
    // A held sample keeps its pointing flag too, and the last one is held up to the current frame.
    for (std::size_t i = 1; i < track.size(); ++i)
        if (!track[i])
            track[i] = track[i - 1]; // gaps are held
    path.tracks.push_back(std::move(track));
    return path;
}

std::vector<RetroKernels::Glow> sparkTrail(const HandPath& path, double time, double life, double amount,
                                           const Rect& rect, double e)
{
    std::vector<RetroKernels::Glow> glows;
    const std::int64_t n = frameAt(time);
    // 150 is 30 frames times 5 seconds, the longest spark life when life is 1, so older frames
    // have nothing left to show.
    const std::int64_t span = std::int64_t(std::ceil(150 * life));
    const std::int64_t start = std::max(path.first, n - span);
    if (start > n || path.tracks.empty())
        return glows;
    const double X = rect.x, Y = rect.y, W = rect.width, H = rect.height;
    for (std::size_t h = 0; h < path.tracks.size(); ++h) {
        const auto& track = path.tracks[h];
        for (std::int64_t f = start; f <= n; ++f) {
            const HandPath::Point* p = sampleAt(track, f - path.first);
            if (!p || !p->pointing)
                continue;
            const HandPath::Point* before = sampleAt(track, f - 1 - path.first);
            // When pointing has just begun there is no segment to follow, so p serves as both ends
            // and the travel is zero.
            const HandPath::Point* q = before && before->pointing ? before : p;
            const double dx = W * (p->tip.x - q->tip.x), dy = H * (p->tip.y - q->tip.y);
            // A still tip gets 2 slots and a faster one more, so the trail stays dense: 30 px of
            // travel at H = 1000 gives floor(10.7) + 2 = 12. The cap is 16.
            const int count = int(std::min(std::floor(std::hypot(dx, dy) / (0.0028 * H)) + 2, 16.0));
            for (int j = 0; j < count; ++j) {
                // The seed uses the spark's own frame, not the current time, so its draws stay the
                // same while it lives. Slots stay below 16, within the 64 numbers each frame has,
                // so one hand's sparks never share a seed.
                const std::int64_t s = 64 * f + 7919 * std::int64_t(h) + j;
                if (!(u(s, 1) < 0.25 + 0.75 * amount))
                    continue;
                // Each slot draws within its own slice of the segment: slot 1 of 4 with a draw of
                // 0.5 gives 0.375. The same fraction sets birth time and birthplace, so a spark
                // appears where the tip was at that moment.
                const double frac = (u(s, 2) + j) / count;
                const double a = time - (double(f) - 1 + frac) / 30;
                const double sparkLife = 5 * life * (0.6 + 0.4 * u(s, 3));
                // Negative ages must go, as the square root and power below would give NaN.
                if (!(a >= 0 && a < sparkLife))
                    continue;
                const double ratio = a / sparkLife;
                const double theta = 2 * std::numbers::pi * u(s, 4);
                const double v = H * (0.02 + 0.2 * u(s, 5) * u(s, 5));
                const double g = H * (0.006 + 0.02 * u(s, 6));
                // E is the share of speed left under drag and D its integral over the age, so
                // drift levels off at v / 3.5.
                const double E = std::exp(-3.5 * a), D = (1 - E) / 3.5;
                const double w1 = std::sin(6.28 * u(s, 8) + (1.5 + 2 * u(s, 7)) * a);
                const double w2 = std::sin(6.28 * u(s, 10) + (14 + 16 * u(s, 9)) * a);
                RetroKernels::Glow spark;
                spark.centre = {X + W * q->tip.x + dx * frac + std::cos(theta) * v * D + 0.006 * H * w1,
                                Y + H * q->tip.y + dy * frac + std::sin(theta) * v * D - g * std::pow(a, 1.5)};
                // This is 0.02 s of the velocity, the derivative of the drift and sink terms above
                // without the sway. A change to either term must be made here too.
                spark.streak = {0.02 * std::cos(theta) * v * E, 0.02 * (std::sin(theta) * v * E - 1.5 * g * std::sqrt(a))};
                // Both ramps meet at (1, 0.68, 0.22) when ratio is 0.3, so the colour does not
                // jump.
                if (ratio < 0.3) {
                    const double c = ratio / 0.3;
                    spark.colour = {1.0, 0.95 - 0.27 * c, 0.82 - 0.6 * c};
                } else {
                    const double c = (ratio - 0.3) / 0.7;
                    spark.colour = {1.0 - 0.15 * c, 0.68 - 0.42 * c, 0.22 - 0.17 * c};
                }
                spark.brightness = (0.65 + 0.35 * w2) * (1 - smoothCurve(std::clamp((ratio - 0.6) / 0.4, 0.0, 1.0))) * 2.2;
                spark.radius = e * H * (0.0016 + 0.0018 * u(s, 11)) * (1 - 0.4 * ratio);
                spark.blur = 0;
                glows.push_back(spark);
                // Slots 0 and 8 alone carry a halo, at most two per hand and frame. Its blur above
                // zero is what sends it to the soft group in render.
                if (j % 8 == 0 && ratio < 0.35) {
                    RetroKernels::Glow halo = spark;
                    halo.streak = {0, 0};
                    halo.radius = 0.003 * H * e;
                    halo.blur = 0.024 * H * e;
                    halo.brightness = 0.22 * spark.brightness;
                    glows.push_back(halo);
                }
            }
        }
    }
    return glows;
}

Image render(const Image& picture, const std::optional<LayerHands>& layer, bool demo, const Rect& rect, double t,
             double amount, double linger, double enlarge, const HandPoseFinder& finder)
{
    if (rect.isEmpty() || !rect.isFinite() || picture.isEmpty() || !std::isfinite(t))
        return picture;
    const double e = std::isfinite(enlarge) ? std::max(enlarge, 1.0) : 1.0;
    const double life = 1.2 * linger + 0.4;
    HandPath path;
    double time = t;
    if (demo) {
        // Starting one longest spark life in gives the demo a full trail even at t = 0.
        time = t + 5 * life;
        path = demoHandPath(time);
    } else if (layer && std::isfinite(layer->seconds)) {
        path = layer->path;
        time = layer->seconds;
    } else {
        // The memory span equals the longest spark life, so detections last as long as the sparks
        // they shed.
        const auto tracked = trackedHands(picture, rect, t, 5 * life, finder);
        if (!tracked)
            return picture;
        path = *tracked;
    }

    const std::vector<RetroKernels::Glow> glows = sparkTrail(path, time, life, amount, rect, e);
    std::vector<RetroKernels::Glow> sharp, soft;
    for (const auto& g : glows)
        (g.blur > 0 ? soft : sharp).push_back(g);
    const auto sharpLight = glowImage(sharp, rect), softLight = glowScene(soft, rect);
    std::optional<Image> light;
    if (sharpLight && softLight)
        light = image::additionCompositing(*sharpLight, *softLight);
    else
        light = sharpLight ? sharpLight : softLight;

    Image current = picture;
    if (light) {
        const Image black = Image::constant({0, 0, 0, 1}).cropped(rect);
        const Rect extent = picture.extent().isInfinite() ? rect : picture.extent().rect();
        if (auto out = glowsOverKernel.apply(extent, {picture, black, black, *light, glowCap()},
                                             [](int, const Rect& r) { return r; }))
            current = out->cropped(rect);
    }

    const std::int64_t n = frameAt(time);
    const double hot = image::renderHeadroom() > 1 ? 1.8 : 1.0;
    for (const auto& track : path.tracks) {
        const HandPath::Point* sample = sampleAt(track, n - path.first);
        if (!sample)
            continue;
        Point tip = sample->tip;
        if (const HandPath::Point* next = sampleAt(track, n + 1 - path.first)) {
            // k is the part of a frame since sample n: at 1.25 s, 37.5 gives n = 37 and k = 0.5. A
            // live track ends at n and skips this step.
            const double k = 30 * time + 0.000001 - double(n);
            tip = {tip.x + (next->tip.x - tip.x) * k, tip.y + (next->tip.y - tip.y) * k};
        }
        // Counting the last five frames eases the glow in and out as pointing starts and stops, in
        // steps of a fifth.
        int pointing = 0;
        for (std::int64_t back = 0; back < 5; ++back)
            if (const HandPath::Point* p = sampleAt(track, n - back - path.first); p && p->pointing)
                ++pointing;
        if (pointing == 0)
            continue;
        const double flickerFrame = std::round(30 * t);
        const std::int64_t flickerSeed = std::int64_t(std::clamp(flickerFrame, -0x1.0p60, 0x1.0p60));
        const double strength = (0.85 + 0.3 * u(flickerSeed, 21)) * smoothCurve(std::min(pointing / 5.0, 1.0));
        const Point centre{rect.x + rect.width * tip.x, rect.y + rect.height * tip.y};
        // The tip glow grows with the root of the enlargement, the sparks in proportion to it: at
        // e = 4 they are 2 and 4 times as large.
        const double r = std::sqrt(e) * rect.height * 0.012;
        current = screenBlend(gaussianGlow(image::colorFromSRGB(0.75, 0.38, 0.1), centre, 9 * r), current, 0.45 * strength);
        current = screenBlend(gaussianGlow(image::colorFromSRGB(1.0, 0.72, 0.3), centre, 3 * r), current, strength);
        current = screenBlend(gaussianGlow(image::colorFromSRGB(1.0, 1.0, 0.93), centre, 1.1 * r), current, strength * hot);
    }
    return current.cropped(rect);
}

} // namespace ravelmoss::SpellSparks
