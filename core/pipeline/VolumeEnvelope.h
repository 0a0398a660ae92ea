#pragma once

// The gain of one sound over timeline frames: a base volume times any number
// of piecewise-linear curves (fades, ducking), written into an audio mix as
// volume ramps and drawn by the timeline as a clip's volume line.

#include <cstdint>
#include <vector>

namespace ravelmoss {

namespace av {
class AudioMixInputParameters;
}

struct FrameRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0; // excluded

    bool isEmpty() const { return upper <= lower; }
    std::int64_t count() const { return upper - lower; }
    bool contains(std::int64_t frame) const { return lower <= frame && frame < upper; }
    bool operator==(const FrameRange&) const = default;
};

struct VolumeEnvelope {
    struct Point {
        std::int64_t frame = 0;
        double gain = 0;
        bool operator==(const Point&) const = default;
    };

    std::int64_t start = 0;
    std::int64_t end = 0; // never before start
    double volume = 1;
    // Each curve in ascending frame order; the gain is volume × their product.
    std::vector<std::vector<Point>> factors;

    VolumeEnvelope() = default;
    VolumeEnvelope(std::int64_t start, std::int64_t end, double volume)
        : start(start), end(end < start ? start : end), volume(volume)
    {
    }

    // Rises from 0 at `frame` to 1 at frame + length; nothing for a length below 1.
    void fadeIn(std::int64_t frame, std::int64_t length);
    // Falls from 1 at frame − length to 0 at `frame`.
    void fadeOut(std::int64_t frame, std::int64_t length);
    // Down to `level` during the spans, ramping down over `rampBefore` frames
    // before and back up over `rampAfter` frames after; spans whose ramps
    // would touch are bridged. Nothing for a level of 1 or more.
    void duck(std::vector<FrameRange> spans, std::int64_t rampBefore, std::int64_t rampAfter, double level);

    // A curve's value at a frame: 1 for an empty curve, held flat outside its
    // points, linear between them, the later gain where two share a frame.
    static double value(const std::vector<Point>& factor, std::int64_t frame);
    double gain(std::int64_t frame) const;
    // start, end and every curve point strictly between them, each once, with
    // the envelope's gain there.
    std::vector<Point> points() const;
    bool isSilent() const;

    // Volume ramps between consecutive points at timescale `frameRate`, or one
    // volume setting at `start` when the envelope has one point.
    void apply(av::AudioMixInputParameters& parameters, std::int32_t frameRate) const;

    bool operator==(const VolumeEnvelope&) const = default;
};

} // namespace ravelmoss
