/*
 * Finds people and cats in a frame, follows them over time and draws them on the screen of a
 * device laid over the picture. In render, even frames run detectPeople and store the count, odd
 * ones use the stored count if there is one, and contact then gets each smoothed place from the
 * shared DetectionMemory. bodyRect places the device, parts supplies its cached pieces, and the
 * layers are stacked up to the glass. Memory keys hold the canvas and index, so a track continues
 * while the same canvas is passed.
 */
#include "core/effects/vision/MotionTracker.h"

#include "core/effects/internal/VisionBodies.h"
#include "core/effects/vision/DetectionMemory.h"
#include "core/effects/vision/MotionTrackerDevice.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"
#include "platform/vision/CatFaceFinder.h"
#include "platform/vision/PeopleFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>

namespace ravelmoss::MotionTracker {

using image::Image;

namespace {

constexpr int mostContacts = 6;

const image::ImageContext& context()
{
    static const image::ImageContext made;
    return made;
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

class StandardSpotter final : public Spotter {
public:
    std::vector<Sighting> sightings(const Image& analysed) const override
    {
        if (analysed.isEmpty() || analysed.extent().isInfinite())
            return {};
        const Rect e = analysed.extent().rect();
        if (e.width < 2 || e.height < 2)
            return {};
        auto pixels = context().render(analysed, e, image::PixelFormat::bgra8, image::OutputColorSpace::sRGB);
        if (!pixels)
            return {};
        std::vector<Sighting> out;
        auto add = [&](const std::vector<Rect>& found, bool animal, bool face) {
            for (const Rect& r : found)
                out.push_back({{(r.x - e.x) / e.width, (r.y - e.y) / e.height, r.width / e.width, r.height / e.height},
                               1.0,
                               animal,
                               face});
        };
        add(vision::PeopleFinder::people(*pixels), false, false);
        add(vision::CatFaceFinder::faces(*pixels), true, true); // a cat's face, not its body
        return out;
    }
};

// A canvas written out the same way on every frame.
std::string canvasText(const Rect& c)
{
    char text[160];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f", c.x, c.y, c.width, c.height);
    return text;
}

DetectionMemory::Points pointsOf(const Contact& c)
{
    // The order is a contract with contact, which reads position, size and range back from indices
    // 0, 1 and 2.
    return {c.position, Point{c.size, c.size}, Point{c.range, 0}};
}

struct PartsCache {
    std::mutex lock;
    std::deque<std::pair<Rect, Parts>> entries; // oldest first
};

PartsCache& partsCache()
{
    static PartsCache shared;
    return shared;
}

} // namespace

std::shared_ptr<const Spotter> Spotter::standard()
{
    static const auto made = std::make_shared<const StandardSpotter>();
    return made;
}

std::vector<Contact> detectPeople(const Image& image, const Spotter& spotter)
{
    if (image.isEmpty() || image.extent().isInfinite())
        return {};
    const Rect e = image.extent().rect();
    if (!e.isFinite() || e.width < 2 || e.height < 2)
        return {};
    // At most 360 rows and not enlarged: 1920 × 1080 is analysed at 640 × 360. The floor of 1
    // keeps a very flat picture from rounding to no rows.
    const double s = std::min(360 / e.height, 1.0);
    const double w = std::max(std::round(e.width * s), 1.0), h = std::max(std::round(e.height * s), 1.0);
    const Image analysed =
        image.transformed(AffineTransform::translation(-e.x, -e.y).then(AffineTransform::scale(s, s)))
            .cropped({0, 0, w, h});

    // The nominal heights a box's height is read against: a standing person,
    // an animal's whole body, and an animal's face, which is about a third of
    // its body's height, so that a cat found by its face is placed as near as
    // its body would be.
    const auto nominalHeight = [](const Sighting& k) { return !k.animal ? 1.7 : k.face ? 0.175 : 0.6; };
    std::vector<std::pair<Rect, double>> found;
    const auto seen = spotter.sightings(analysed);
    // People go in before animals, and the stable sort below keeps that order between contacts of
    // equal size.
    for (const bool animals : {false, true})
        for (const Sighting& k : seen)
            if (k.animal == animals && k.confidence > 0.3 && k.box.isFinite())
                found.emplace_back(k.box, nominalHeight(k));

    std::vector<Contact> out;
    for (const auto& [box, nominal] : found) {
        const Rect r{e.minX() + box.minX() * e.width, e.minY() + box.minY() * e.height, box.width * e.width,
                     box.height * e.height};
        // The floor keeps a flat box from dividing by zero. A person half the picture high gives
        // 1.7 / (0.5 × 0.73), about 4.7; a cat's face a tenth high gives about 2.4.
        const double hn = std::max(box.height, 0.02);
        Contact c;
        c.position = {r.midX(), r.midY()};
        c.size = std::max(r.width, r.height);
        c.range = std::min(std::max(nominal / (hn * 0.73), 1.0), 20.0);
        c.moving = true;
        out.push_back(c);
    }
    // Largest first: the position in this list becomes the track index, and render cuts the list
    // from its end, so the smallest are dropped.
    std::stable_sort(out.begin(), out.end(), [](const Contact& a, const Contact& b) { return a.size > b.size; });
    return out;
}

std::string countKey(const Rect& canvas) { return "tracker count " + canvasText(canvas); }

std::string trackKey(const Rect& canvas, int index) { return "tracker " + canvasText(canvas) + " " + std::to_string(index); }

std::optional<Contact> contact(int index, const Rect& canvas, double t, const std::optional<Contact>& record)
{
    const std::string key = trackKey(canvas, index);
    std::optional<DetectionMemory::Points> points;
    if (record)
        points = pointsOf(*record);
    auto& memory = DetectionMemory::shared();
    const auto m = memory.smoothed(points, key, t, 0.6);
    if (!m || m->size() < 3 || !(*m)[0] || !(*m)[1] || !(*m)[2])
        return std::nullopt;
    Contact c;
    c.position = *(*m)[0];
    c.size = (*m)[1]->x;
    c.range = (*m)[2]->x;

    // Still people drop off the screen: only what moved or came nearer or
    // farther over the last half second shows.
    const auto h = memory.remember(points, key + " track", t, 0.5, 0.25);
    // With fewer than two remembered moments there is nothing to compare, so a new contact counts
    // as moving.
    if (h.size() < 2) {
        c.moving = true;
    } else {
        const auto& p = h.front();
        const auto& q = h.back();
        if (p.size() < 2 || q.size() < 2 || !p[0] || !q[0] || !p[1] || !q[1]) {
            c.moving = false;
        } else {
            const double moved = std::hypot(q[0]->x - p[0]->x, q[0]->y - p[0]->y);
            const double grown = std::abs(q[1]->x - p[1]->x);
            // On a canvas 1920 wide the contact must have moved more than 23.04 pixels, or a size
            // of 200 must have changed by more than 16.
            c.moving = moved > canvas.width * 0.012 || grown > std::max(p[1]->x, 1.0) * 0.08;
        }
    }
    return c;
}

// A size from 0 to 1 runs from 34% of the shorter side to the largest body the margins allow. A
// landscape or square canvas puts the device at the right margin, a taller one centres it. For
// 1920 × 1080 at the origin and size 0.3, S is 505 and the result is x 1305, y 81, 505 × 525.
Rect bodyRect(const Rect& canvas, double size)
{
    const double W = canvas.width, H = canvas.height;
    const double m = std::min(W, H);
    const double margin = std::round(m * 0.05), base = m * 0.34;
    const double b = (W - 2 * margin) / 1.175;
    double S = 0, x0 = 0;
    if (H <= W) {
        const double a = (H - margin) / 1.24;
        const double big = std::max(std::min(b, a), base);
        S = std::round(base + size * (big - base));
        x0 = canvas.maxX() - margin - S * 1.175;
    } else {
        const double big = std::max(b, base);
        S = std::round(base + size * (big - base));
        x0 = canvas.midX() - S * 1.175 * 0.5;
    }
    return {std::round(x0 + S * 0.065), canvas.minY() + std::round(S * 0.16), S, std::round(S * 1.04)};
}

// The caller gets a copy, so a later eviction does not touch it. The mutex is not recursive: the
// drawing calls made under it must not come back into parts.
Parts parts(const Rect& body)
{
    PartsCache& cache = partsCache();
    // Held while a miss is drawn, so that two frames asking for the same new
    // rectangle draw it once.
    std::lock_guard guard(cache.lock);
    for (const auto& [key, entry] : cache.entries)
        if (key == body)
            return entry;
    Parts made;
    made.housing = housingImage(body);
    const Rect screen = panels(body).screen;
    made.opening = roundedRectMask(screen, screen, 0.03 * body.width);
    made.glass = glassImage(body);
    cache.entries.emplace_back(body, made);
    // Drops the oldest insertion; a hit does not move an entry to the back.
    while (cache.entries.size() > 4)
        cache.entries.pop_front();
    return made;
}

Image render(const Image& image, const Rect& canvas, double t, double size, double rate, const Spotter& spotter)
{
    if (!canvas.isFinite() || canvas.isEmpty())
        return image.cropped(canvas);
    // Non-finite inputs are replaced before clamping, since std::clamp lets NaN through, and
    // before t picks the frame's parity.
    t = finiteOr(t, 0);
    size = std::clamp(finiteOr(size, 0.3), 0.0, 1.0);
    rate = std::clamp(finiteOr(rate, 0.5), 0.0, 1.0);
    auto& memory = DetectionMemory::shared();
    const std::string count = countKey(canvas);

    // Odd frames recall the last count instead of analysing again.
    std::optional<std::vector<DetectionMemory::Points>> recalled;
    // Time is counted in thirtieths: t = 0.1 rounds to 3 and recalls, t = 0.2 rounds to 6 and
    // analyses. With nothing remembered, an odd frame analyses too.
    if (std::fmod(std::round(t * 30), 2.0) != 0) {
        auto found = memory.remember(std::nullopt, count, t, 0.2, 0.1);
        if (!found.empty())
            recalled = std::move(found);
    }
    std::vector<std::optional<Contact>> records;
    if (recalled) {
        const auto& newest = recalled->back();
        const double n = newest.empty() || !newest[0] ? 0 : newest[0]->x;
        // A recalled count of 3 makes three empty records, for which contact relies on the memory
        // alone. The clamp comes before the cast because a negative count cannot be converted to a
        // size.
        records.resize(std::size_t(std::clamp(n, 0.0, double(mostContacts))));
    } else {
        auto people = detectPeople(image, spotter);
        if (people.size() > mostContacts)
            people.resize(mostContacts);
        // Stored after the cut to mostContacts, so that odd frames ask for the same tracks.
        memory.remember(DetectionMemory::Points{Point{double(people.size()), 0}}, count, t, 0.2, 0.1);
        records.assign(people.begin(), people.end());
    }
    std::vector<Contact> contacts;
    for (std::size_t i = 0; i < records.size() && i < mostContacts; ++i)
        if (auto c = contact(int(i), canvas, t, records[i]))
            contacts.push_back(*c);

    const Rect body = bodyRect(canvas, size);
    const Rect screen = panels(body).screen;
    const double S = body.width;
    const Image s = screenImage(screen, contacts, canvas, t, 1.5 - rate);

    // Only the bright phosphor glows.
    image::ColorMatrixVectors lift;
    // Each channel v becomes 1.6v − 0.35, so values below about 0.22 fall under zero and values
    // above about 0.84 pass 1. The clamp before the blur cuts both off, so that dark areas do not
    // darken the glow.
    lift.r = {1.6, 0, 0, 0};
    lift.g = {0, 1.6, 0, 0};
    lift.b = {0, 0, 1.6, 0};
    lift.bias = {-0.35, -0.35, -0.35, 0};
    const Image glow =
        image::gaussianBlur(image::colorClamp(image::colorMatrix(s, lift)).clampedToExtent(), S * 0.012).cropped(screen);
    const Image lit = screenBlend(glow, s, 1.0);

    const Parts p = parts(body);
    // The order matters: the housing covers the picture, the lit screen fills its opening, and the
    // glass lies on top of both.
    const Image back = p.housing.compositedOver(image);
    const Image mixed = ravelmoss::blendWithMask(lit, back, p.opening);
    return p.glass.compositedOver(mixed).cropped(canvas);
}

} // namespace ravelmoss::MotionTracker

namespace ravelmoss::effectBodies {

std::optional<image::Image> motionTracker(const EffectCall& c)
{
    return MotionTracker::render(c.image, c.rect, c.time, c.value("size"), c.value("rate"));
}

} // namespace ravelmoss::effectBodies
