#pragma once

#include "base/Geometry.h"
#include "platform/image/PixelBuffer.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::vision {

// The body-pose joints a detector may name.
enum class BodyJoint {
    nose,
    leftEye,
    rightEye,
    leftEar,
    rightEar,
    neck,
    leftShoulder,
    rightShoulder,
    leftElbow,
    rightElbow,
    leftWrist,
    rightWrist,
    root,
    leftHip,
    rightHip,
    leftKnee,
    rightKnee,
    leftAnkle,
    rightAnkle,
};

// One joint as the detector saw it: where, in fractions of the picture
// (x from the left, y from the bottom), and how sure it is (0…1).
struct JointPoint {
    Point location;
    double confidence = 0;

    bool operator==(const JointPoint&) const = default;
};

// One body's joints, only those the detector placed.
using BodyPose = std::map<BodyJoint, JointPoint>;

// The separate things of a picture, one label each.
struct InstanceMask {
    // One byte per pixel of the analysed picture (grey8, rows from the top):
    // 0 for the background, otherwise the label of the thing it belongs to.
    image::PixelBuffer labels;
    // The labels in use, ascending.
    std::vector<int> instances;
};

// A name for what a region shows.
struct ImageLabel {
    std::string identifier; // lower case, words joined by "_"
    double confidence = 0;
    // Whether the label is reliable: right at least 70 % of the time when it
    // is given for 30 % of the pictures that show it.
    bool precise = false;

    bool operator==(const ImageLabel&) const = default;
};

// The requests that pick things out of a picture: the foreground objects,
// the people among them, their joints and a name for a region. Every request
// is synchronous and may be made from several threads at once; each answers
// its "no result" (none, an empty list) when the picture is under 2 × 2
// pixels, has a format read nowhere here, or nothing is found.
class ObjectDetector {
public:
    virtual ~ObjectDetector() = default;

    // Every foreground object of the picture, people and animals included,
    // labelled apart; none when nothing stands out.
    virtual std::optional<InstanceMask> foregroundInstances(const image::PixelBuffer& picture) const = 0;

    // The people of the picture, labelled apart; none when nobody is found.
    virtual std::optional<InstanceMask> personInstances(const image::PixelBuffer& picture) const = 0;

    // The boxes of the people in the picture, in fractions of it (y from the
    // bottom); with upperBodyOnly, of their heads and shoulders down to the
    // waist.
    virtual std::vector<Rect> humanRectangles(const image::PixelBuffer& picture, bool upperBodyOnly) const = 0;

    // The joints of each body in the picture.
    virtual std::vector<BodyPose> bodyPoses(const image::PixelBuffer& picture) const = 0;

    // Names for what the region (fractions of the picture, y from the
    // bottom) shows, most confident first.
    virtual std::vector<ImageLabel> classify(const image::PixelBuffer& picture, const Rect& region) const = 0;

    // The detector of this system: salient regions, people and the cat-face
    // cascade stand for the foreground objects. People are the HOG
    // detector's boxes (or, when it finds nobody, the segmentation model's
    // largest person), each masked and posed by the full-body pose model on
    // its box; upper bodies are the top half of a person's box. No
    // classifier ships here, so classify names nothing.
    static std::shared_ptr<const ObjectDetector> standard();
};

} // namespace ravelmoss::vision
