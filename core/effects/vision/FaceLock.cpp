#include "core/effects/vision/FaceLock.h"

#include "core/effects/vision/internal/VisionContext.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ravelmoss {
namespace faceLock {
namespace {

constexpr int reach = 9;    // candidate moves, in thumbnail pixels, each way
constexpr int margin = 10;  // keeps every sample inside the frame
constexpr int stride = 3;   // every third row and column is compared

// The integer part of a finite value held within ±2³⁰; other values give 0.
long truncated(double v)
{
    if (!std::isfinite(v))
        return 0;
    return long(std::clamp(v, -1073741824.0, 1073741824.0));
}

} // namespace
} // namespace faceLock

FaceLock& FaceLock::shared()
{
    static FaceLock lock;
    return lock;
}

FaceLock::Frame FaceLock::thumbnail(const image::Image& picture)
{
    Frame frame;
    frame.height = thumbnailRows;
    frame.width = 1;
    const bool readable = !picture.isEmpty() && !picture.extent().isInfinite();
    const Rect e = readable ? picture.extent().rect() : Rect{};
    frame.extent = e;
    frame.scale = e.height > 0 ? thumbnailRows / e.height : 0;
    if (readable && e.isFinite() && e.height > 0)
        frame.width = int(std::clamp(std::round(e.width * frame.scale), 1.0, 16384.0));
    frame.pixels.assign(std::size_t(frame.width) * thumbnailRows, 0);
    if (!readable || !(frame.scale > 0))
        return frame;
    const auto place = AffineTransform::translation(-e.x, -e.y).then(AffineTransform::scale(frame.scale, frame.scale));
    // No colour space: the working values as they are; matching needs
    // contrast, not a display encoding.
    auto grey = internal::visionContext().render(picture.transformed(place),
                                                 {0, 0, double(frame.width), double(thumbnailRows)},
                                                 image::PixelFormat::grey8, image::OutputColorSpace::workingValues);
    if (!grey || grey->width() != frame.width || grey->height() != thumbnailRows)
        return frame;
    for (int y = 0; y < thumbnailRows; ++y)
        std::copy_n(grey->row(0, y), frame.width, frame.pixels.begin() + std::ptrdiff_t(y) * frame.width);
    return frame;
}

Point FaceLock::shift(const Frame& previous, const Frame& next, double x, double y, double halfWidth,
                      double halfHeight)
{
    using faceLock::margin, faceLock::reach, faceLock::stride, faceLock::truncated;
    if (previous.width != next.width || previous.height != next.height)
        return {};
    const double s = previous.scale;
    const long cx = truncated(s * (x - previous.extent.minX()));
    const long cy = (previous.height - 1) - truncated(s * (y - previous.extent.minY()));
    const long rx = truncated(halfWidth * s), ry = truncated(halfHeight * s);
    const long c0 = std::max<long>(reach, cx - rx), c1 = std::min<long>(cx + rx, previous.width - margin);
    const long r0 = std::max<long>(reach, cy - ry), r1 = std::min<long>(cy + ry, previous.height - margin);
    if (c1 - c0 < 8 || r1 - r0 < 8)
        return {};
    const int w = previous.width;
    auto cost = [&](int u, int v) {
        long sum = 0;
        for (long r = r0; r <= r1; r += stride) {
            const std::uint8_t* a = previous.pixels.data() + r * w;
            const std::uint8_t* b = next.pixels.data() + (r + v) * w + u;
            for (long c = c0; c <= c1; c += stride)
                sum += std::abs(int(a[c]) - int(b[c]));
        }
        return sum;
    };
    long costs[2 * reach + 1][2 * reach + 1];
    int bu = -reach, bv = -reach;
    for (int v = -reach; v <= reach; ++v)
        for (int u = -reach; u <= reach; ++u) {
            costs[v + reach][u + reach] = cost(u, v);
            if (costs[v + reach][u + reach] < costs[bv + reach][bu + reach])
                bu = u, bv = v;
        }
    const long best = costs[bv + reach][bu + reach];
    if (1.04 * double(best) >= double(costs[reach][reach]))
        return {};
    double u = bu, v = bv;
    if (bu != -reach && bu != reach) {
        const double a = costs[bv + reach][bu - 1 + reach], b = costs[bv + reach][bu + 1 + reach], c = double(best);
        if (a + b - 2 * c >= 1)
            u += (a - b) / (2 * (a + b - 2 * c));
    }
    if (bv != -reach && bv != reach) {
        const double a = costs[bv - 1 + reach][bu + reach], b = costs[bv + 1 + reach][bu + reach], c = double(best);
        if (a + b - 2 * c >= 1)
            v += (a - b) / (2 * (a + b - 2 * c));
    }
    return {u / s, -v / s};
}

const FaceLock::Frame& FaceLock::frameFor(const std::string& source, double time, const image::Image& picture)
{
    const auto wanted = std::make_pair(source, time);
    for (const auto& [at, frame] : latest_)
        if (at == wanted)
            return frame;
    latest_.emplace_back(wanted, thumbnail(picture));
    if (latest_.size() > thumbnailsKept)
        latest_.erase(latest_.begin());
    return latest_.back().second;
}

FaceLock::Place FaceLock::track(const std::string& key, const std::string& source, double time,
                                const image::Image& picture, const Place& p)
{
    std::lock_guard guard(lock_);
    const auto found = tracks_.find(key);
    if (found != tracks_.end() && found->second.time == time)
        return found->second.place;
    const Frame frame = frameFor(source, time, picture);

    const Point crown0{p.centre.x - 0.72 * p.height * std::sin(p.tilt), p.centre.y + 0.72 * p.height * std::cos(p.tilt)};
    const double straight0 = (p.centre.x - crown0.x) / (0.88 * p.height) - 0.5 * std::sin(p.yaw);

    if (found == tracks_.end() || !(std::abs(time - found->second.time) < 0.2)
        || !(std::hypot(found->second.place.centre.x - p.centre.x, found->second.place.centre.y - p.centre.y)
             < 0.6 * p.height)) {
        tracks_[key] = Track{frame, p, time, crown0, frame, straight0};
        return p;
    }
    const Track& t = found->second;
    const Point d = shift(t.frame, frame, t.place.centre.x, t.place.centre.y + 0.14 * t.place.height,
                          0.36 * t.place.height, 0.26 * t.place.height);
    const bool faceMoved = !(d.x == 0 && d.y == 0);
    const Point e = shift(t.crownFrame, frame, t.crown.x, t.crown.y, 0.42 * t.place.height, 0.2 * t.place.height);
    const bool crownMoved = !(e.x == 0 && e.y == 0);
    const Point crown{t.crown.x + e.x, t.crown.y + e.y};
    double w = std::min(1.0, std::hypot(d.x, d.y) / (0.02 * p.height));
    if (!(w >= 0))
        w = 0;

    const Point q{t.place.centre.x + d.x, t.place.centre.y + d.y};
    Place next;
    next.centre = {q.x + (p.centre.x - q.x) * 0.08 * w, q.y + (p.centre.y - q.y) * 0.08 * w};
    next.height = t.place.height + (p.height - t.place.height) * 0.06 * w;
    next.tilt = t.place.tilt + (p.tilt - t.place.tilt) * 0.06 * w;
    next.pitch = t.place.pitch + (p.pitch - t.place.pitch) * 0.6 * w;
    const double r = (next.centre.x - crown.x) / (0.88 * next.height);
    const double straight = t.straight + w * ((r - 0.5 * std::sin(p.yaw)) - t.straight) * 0.1;
    next.yaw = std::asin(std::clamp(2 * (r - straight), -0.95, 0.95));

    Track updated{faceMoved ? frame : t.frame, next, time, crown, crownMoved ? frame : t.crownFrame, straight};
    found->second = std::move(updated);
    return next;
}

} // namespace ravelmoss
