#pragma once

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <memory>
#include <vector>

namespace ravelmoss::vision {

// Hands in pictures, with the index fingertip each one points with.
class Fingertip {
public:
    // One hand in one picture. Positions are fractions of the picture's
    // extent, x from the left, y from the bottom.
    struct Hand {
        Point tip;     // index fingertip
        Point knuckle; // knuckle at the base of the index finger
        Point thumb;   // thumb tip; the index fingertip when none was found
        Point palm;    // mean of wrist, index knuckle and little-finger knuckle
        double reach = 0; // wrist to index knuckle, over the picture's height
        bool pointing = false; // the index finger is stretched out

        bool operator==(const Hand&) const = default;
    };

    // The joints of one hand that the effects read, in the picture's own
    // coordinates (its extent's pixels, y up).
    struct Joints {
        Point wrist, thumbTip, indexKnuckle, indexTip, middleTip, ringTip, littleKnuckle, littleTip;

        bool operator==(const Joints&) const = default;
    };

    virtual ~Fingertip() = default;

    // The hands found in one upright picture, in the detector's order; empty
    // when the picture is smaller than 2 × 2 pixels or no hand is found.
    // Synchronous, any thread; never fails.
    virtual std::vector<Hand> scanHands(const image::Image& picture) const = 0;

    // The detector of this system: the palm and hand-landmark models on a
    // copy at most 360 rows high. Without the models installed it finds no
    // hands.
    static std::shared_ptr<const Fingertip> standard();

    // The joints of at most two hands of an upright picture, surest first,
    // found as standard() finds them; empty as scanHands is. Any thread.
    static std::vector<Joints> detectJoints(const image::Image& picture);
};

} // namespace ravelmoss::vision
