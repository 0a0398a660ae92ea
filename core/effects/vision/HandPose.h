#pragma once

// Hands found in a picture by their joints, and what the effects that follow
// a pointing finger make of them: the hand's measures, the records the media
// catalog's hand scan keeps, the pointing hand, the palms, a smoothed
// fingertip and the glow laid on it (the glowing fingertip effect).
//
// The joints come from a hand-pose finder: this system's runs the palm and
// hand-landmark models (without them installed it finds no hands, so every
// operation gives its empty result and the effects draw nothing new). Tests
// script their own.

#include "base/Geometry.h"
#include "platform/image/Image.h"
#include "platform/vision/Fingertip.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

// The joints of one detected hand that these effects read, in the picture's
// own coordinates (pixels of its extent, y up); a joint found with too little
// confidence is absent.
struct HandJoints {
    std::optional<Point> wrist;
    std::optional<Point> indexTip;
    std::optional<Point> indexKnuckle;
    std::optional<Point> littleKnuckle;
    std::optional<Point> thumbTip;
    std::optional<Point> middleTip;
    std::optional<Point> ringTip;
    std::optional<Point> littleTip;
    bool operator==(const HandJoints&) const = default;
};

// Finds hands: at most two, in the finder's order. Any thread.
class HandPoseFinder {
public:
    virtual ~HandPoseFinder() = default;
    virtual std::vector<HandJoints> detectHands(const image::Image& picture) const = 0;
    // The finder of this system: vision::Fingertip::detectJoints.
    static std::shared_ptr<const HandPoseFinder> standard();
};

namespace Fingertip {

struct Hand {
    Point tip;          // index fingertip, picture coordinates
    double reach = 0;   // wrist to index knuckle, pixels
    bool pointing = false;
    bool operator==(const Hand&) const = default;
};

struct Palm {
    Point centre;       // mean of wrist, index knuckle and little-finger knuckle
    double reach = 0;
    bool operator==(const Palm&) const = default;
};

// The hand as the media catalog keeps it, normalised to the extent; none
// without wrist, index tip and knuckle, or with a span of 2 pixels or less.
std::optional<vision::Fingertip::Hand> handRecord(const Rect& extent, const HandJoints& joints);
std::vector<vision::Fingertip::Hand> scanHands(const image::Image& picture, const HandPoseFinder& finder);

// The hand and its pointing score (10 when pointing, plus extension ×
// dominance); none as for handRecord.
std::optional<std::pair<Hand, double>> scoredHand(const HandJoints& joints);
// The best-scoring hand; the first of equal ones.
std::optional<Hand> pointingHand(const image::Image& picture, const HandPoseFinder& finder);
// The palms, largest reach first (equal reaches in hand order).
std::vector<Palm> detectPalms(const image::Image& picture, const HandPoseFinder& finder);

// The fingertip through a path of points: small jitter damped, real moves
// followed at once. (0, 0) without points.
Point smoothedTip(const std::vector<Point>& points, double reach, double size);

// The glowing fingertip over the picture on the canvas `rect` at `time`;
// the picture itself while nothing points.
image::Image render(const image::Image& picture, const Rect& rect, double time, double intensity, double size,
                    const HandPoseFinder& finder);

// The memory key of a canvas.
std::string memoryKey(const Rect& rect);

} // namespace Fingertip

// A Gaussian spot of `colour` at `centre` fading to opaque black; unbounded.
image::Image gaussianGlow(image::Color colour, Point centre, double radius);

} // namespace ravelmoss
