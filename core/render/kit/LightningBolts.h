#pragma once

// The light of forked lightning along given straight segments: for each a
// seeded jagged main bolt with two or three forks and occasional sub-forks,
// stroked with a taper into grey masks and turned into a white-hot core, two
// coloured glows and a wide flash of the sky. Light on black, for the caller
// to screen over its picture. The same inputs always give the same light.

#include "platform/image/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss {

// A bolt runs from `start` (where it is thickest) to `end` (where it strikes),
// in picture coordinates.
struct LightningSegment {
    Point start, end;
    bool operator==(const LightningSegment&) const = default;
};

struct LightningLight {
    image::Image bolts;    // cores and near glows, cropped to the canvas
    image::Image skyFlash; // the wide flash, cropped to the canvas
};

// One tapered stroke of a bolt, a fork or a sub-fork: 129 points, widths at
// the first and last point, and its grey level.
struct LightningStroke {
    std::vector<Point> points;
    double startWidth = 0, endWidth = 0, grey = 0;
    bool operator==(const LightningStroke&) const = default;
};
struct LightningImpact {
    Point centre;
    double grey = 0;
    bool operator==(const LightningImpact&) const = default;
};
struct LightningShape {
    std::vector<LightningStroke> strokes; // dimmest first
    std::vector<LightningImpact> impacts;
    bool operator==(const LightningShape&) const = default;
};

// The optional per-bolt values: seeds, strengths (absent: 1; a bolt of 0 or
// less is not drawn) and width factors (absent: 1; below 1 the bolt has no
// impact disc). A list shorter than the segments counts as absent for the
// segments it does not reach.
struct LightningOptions {
    std::optional<std::vector<std::int64_t>> seeds;
    // The fine zigzag and which forks show follow this (else the base seed).
    std::optional<std::int64_t> detailSeed;
    std::optional<std::vector<double>> strengths;
    std::optional<std::vector<double>> widthFactors;
    // The electric look's bluer glows instead of the paler storm palette.
    bool bluer = false;
    bool operator==(const LightningOptions&) const = default;
};

// The strokes and impact discs of the bolts, before drawing; `unitWidth` is
// the main bolt's core width in pixels.
LightningShape lightningShape(const std::vector<LightningSegment>& segments, std::int64_t seed,
                              const LightningOptions& options, double unitWidth);

// The bolts' light on black over `canvas`. Without a bolt to draw (no
// segments, all strengths 0 or less, a canvas that is not finite) both
// pictures are black over the canvas.
LightningLight lightningBolts(const std::vector<LightningSegment>& segments, std::int64_t seed,
                              const LightningOptions& options, const Rect& canvas, double unitWidth);

} // namespace ravelmoss
