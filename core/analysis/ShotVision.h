#pragma once

// What describing a shot asks of the vision requests: one analysis of the
// whole picture (its labels, the people in it, its foreground objects) and
// the name of one region of it. An interface, so that the reduction of a
// picture to a sight can run on scripted answers.

#include "base/Geometry.h"
#include "platform/image/PixelBuffer.h"
#include "platform/vision/ObjectDetector.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

class ShotVision {
public:
    // A person's box in fractions of the picture (origin at the lower left).
    struct Human {
        Rect box;
        double confidence = 0;
        bool operator==(const Human&) const = default;
    };

    struct Analysis {
        std::vector<vision::ImageLabel> labels; // of the whole picture, in the requests' order
        std::vector<Human> humans;
        std::optional<vision::InstanceMask> foreground;
    };

    virtual ~ShotVision() = default;

    // The three whole-picture requests, in one call; none when they fail.
    virtual std::optional<Analysis> analyse(const image::PixelBuffer& picture) const = 0;
    // The name of what the region (fractions, y up) shows, as the object
    // finder names it (upper case); none when nothing qualifies.
    virtual std::optional<std::string> name(const image::PixelBuffer& picture, const Rect& region) const = 0;

    // This system's requests: labels and foreground objects from the object
    // detector; people from its upright-person boxes (head, shoulders and
    // chest) and, for a face outside them, the head and shoulders below the
    // face, since the person detector needs a whole standing body.
    static std::shared_ptr<const ShotVision> standard();
    // The same over another detector (faces still from this system's).
    static std::shared_ptr<const ShotVision> over(std::shared_ptr<const vision::ObjectDetector> detector);

    // The head and shoulders under a face (pixels, y up) in a picture of the
    // given size, in fractions of it: three face widths across, from the top
    // of the face to two face heights below it, clipped to the picture.
    static Rect headAndShoulders(const Rect& face, double width, double height);
};

} // namespace ravelmoss
