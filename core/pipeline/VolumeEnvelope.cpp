/*
 * Builds a sound's gain as a base volume multiplied by a list of independent curves. Fades and
 * ducking append curves, so they combine in whatever order they are added. Evaluation multiplies
 * the curves at a frame, points() samples that product at the breakpoints, and apply() turns the
 * samples into mix ramps. Ducking reads start and end while building its curve, so both must be
 * set before it is called.
 */
#include "core/pipeline/VolumeEnvelope.h"

#include "core/pipeline/CompositionBuilder.h"
#include "platform/av/AudioMix.h"

#include <algorithm>
#include <set>

namespace ravelmoss {

void VolumeEnvelope::fadeIn(std::int64_t frame, std::int64_t length)
{
    if (length >= 1)
        factors.push_back({{frame, 0.0}, {frame + length, 1.0}});
}

// The curve holds 0 after `frame`, so the sound stays silent from there on.
void VolumeEnvelope::fadeOut(std::int64_t frame, std::int64_t length)
{
    if (length >= 1)
        factors.push_back({{frame - length, 1.0}, {frame, 0.0}});
}

void VolumeEnvelope::duck(std::vector<FrameRange> spans, std::int64_t rampBefore, std::int64_t rampAfter,
                          double level)
{
    // Written as a negation so that a NaN level is turned away too.
    if (!(level < 1))
        return;
    CompositionBuilder::sortRanges(spans);
    std::vector<FrameRange> merged;
    for (const auto& span : spans) {
        // With ramps of 5 before and 10 after, spans 0–100 and 115–200 meet at 110 and become
        // 0–200. Merging keeps the curve's points in ascending order, and max keeps the longer end
        // when one span lies inside another.
        if (!merged.empty() && merged.back().upper + rampAfter >= span.lower - rampBefore)
            merged.back().upper = std::max(merged.back().upper, span.upper);
        else
            merged.push_back(span);
    }
    std::vector<Point> curve;
    for (const auto& [a, b] : merged) {
        // A span whose ramps end exactly at start is dropped: its gain is already back to 1 there.
        if (!(start < b + rampAfter && a - rampBefore < end))
            continue;
        curve.push_back({a - rampBefore, 1.0});
        curve.push_back({a, level});
        curve.push_back({b, level});
        curve.push_back({b + rampAfter, 1.0});
    }
    if (!curve.empty())
        factors.push_back(std::move(curve));
}

double VolumeEnvelope::value(const std::vector<Point>& factor, std::int64_t frame)
{
    if (factor.empty())
        return 1.0;
    // At or after the last point first: a step of two points on one frame
    // reads its later gain there.
    if (factor.size() == 1 || frame >= factor.back().frame)
        return factor.back().gain;
    if (frame <= factor.front().frame)
        return factor.front().gain;
    for (std::size_t i = 0; i + 1 < factor.size(); ++i) {
        const Point& p = factor[i];
        const Point& q = factor[i + 1];
        if (p.frame <= frame && frame <= q.frame) {
            if (q.frame == p.frame)
                return q.gain;
            // A fade in from frame 100 over 50 frames gives t = 25 / 50 = 0.5 at frame 125.
            double t = double(frame - p.frame) / double(q.frame - p.frame);
            return p.gain + (q.gain - p.gain) * t;
        }
    }
    return factor.back().gain;
}

double VolumeEnvelope::gain(std::int64_t frame) const
{
    double g = volume;
    for (const auto& factor : factors)
        g *= value(factor, frame);
    return g;
}

std::vector<VolumeEnvelope::Point> VolumeEnvelope::points() const
{
    // The set sorts the frames and removes duplicates, so an envelope with start equal to end
    // yields a single point.
    std::set<std::int64_t> frames{start, end};
    for (const auto& factor : factors)
        for (const auto& point : factor)
            if (start < point.frame && point.frame < end)
                frames.insert(point.frame);
    std::vector<Point> result;
    result.reserve(frames.size());
    for (std::int64_t f : frames)
        result.push_back({f, gain(f)});
    return result;
}

bool VolumeEnvelope::isSilent() const
{
    for (const auto& point : points())
        if (point.gain > 0)
            return false;
    return true;
}

void VolumeEnvelope::apply(av::AudioMixInputParameters& parameters, std::int32_t frameRate) const
{
    auto breakpoints = points();
    if (breakpoints.size() == 1) {
        parameters.setVolume(float(breakpoints.front().gain), Time(start, frameRate));
        return;
    }
    for (std::size_t i = 0; i + 1 < breakpoints.size(); ++i) {
        const Point& p = breakpoints[i];
        const Point& q = breakpoints[i + 1];
        if (p.frame >= q.frame)
            continue;
        parameters.setVolumeRamp(float(p.gain), float(q.gain),
                                 TimeRange::fromStartEnd(Time(p.frame, frameRate), Time(q.frame, frameRate)));
    }
}

} // namespace ravelmoss
