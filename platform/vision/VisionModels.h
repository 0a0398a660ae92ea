#pragma once

namespace ravelmoss::vision {

// The learned models behind the requests that the classic detectors cannot
// answer: person segmentation, body pose, faces and their landmarks, hands,
// and image labels.
enum class VisionModel {
    personSegmentation, // near subjects
    bodyPose,           // pose landmarks and full-body mask on a person box
    faceBoxes,          // face rectangles with six key points
    faceLandmarks,      // the dense face mesh on a face box
    palms,              // palm boxes
    handLandmarks,      // the 21 points of a hand on a palm box
    imageLabels,        // classification labels
};

// Whether each model can answer here. A request whose model cannot answer
// gives its "no result" (none, an empty list), never an error.
class VisionModels {
public:
    // Whether the model's file is installed (scripts/setup puts the MediaPipe
    // packages where the app looks) and its network builds. Image labels
    // have no weights on this system at all.
    static bool available(VisionModel model);
};

} // namespace ravelmoss::vision
