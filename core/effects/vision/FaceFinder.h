#pragma once

// Faces in a picture, and one face steadied over time through the detection
// memory so that an effect can follow it without jitter and bridge frames in
// which detection missed it.

#include "base/Geometry.h"
#include "platform/vision/FaceDetector.h"

#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

namespace image {
class Image;
}

class FaceFinder {
public:
    // A face in the picture's own coordinates (its extent's, y up).
    using Face = vision::FaceDetector::Face;

    // The faces of the picture, searched on a copy at most 360 pixels high,
    // with eyes (and nose and mouth where the detector finds them) when
    // landmarks is set; largest box first, equal areas in the detector's
    // order. Empty when the picture is under 2 × 2, not finite, cannot be
    // read back, or shows no face. Synchronous, any thread; never fails.
    static std::vector<Face> faces(const image::Image& picture, bool landmarks);

    // The face found at time (absent: none found) steadied with the faces
    // remembered under "face " + key within window before it: a weighted
    // mean of their centres, sizes and points. Absent when nothing usable is
    // remembered.
    static std::optional<Face> cachedFaces(const std::optional<Face>& face, const std::string& key, double time,
                                           double window);

    // The largest size at which faces are searched: pictures taller than
    // this are brought down to it, never enlarged. Exposed for tests.
    static constexpr double workingHeight = 360;
};

} // namespace ravelmoss
