#pragma once

#include "base/Geometry.h"
#include "platform/image/PixelBuffer.h"

#include <optional>
#include <vector>

namespace ravelmoss::vision {

// Faces: boxes from the full-range face model, and on request the eyes
// (their pupils, the centres of the eye rings), nose tip and mouth of each
// from the face-mesh model on the box. Without the model installed, the cascades that
// opencv-data installs find boxes and eyes, but never a nose or a mouth.
class FaceDetector {
public:
    // One face, in the picture's pixels with y from the bottom.
    struct Face {
        Rect bounds;
        std::optional<Point> leftEye = {}; // the eye nearer the picture's left edge
        std::optional<Point> rightEye = {};
        std::optional<Point> nose = {};
        std::optional<Point> mouth = {};

        bool operator==(const Face&) const = default;
    };

    // Whether the face cascade is installed and reads.
    static bool available();

    // The faces found, in the detector's order; with landmarks, each with
    // the eyes found in the upper part of its box. Empty when the cascade is
    // missing, the picture is under 2 × 2 pixels or has a format read
    // nowhere here, or no face is found. Any thread; never fails.
    static std::vector<Face> faces(const image::PixelBuffer& picture, bool landmarks);
};

} // namespace ravelmoss::vision
