#pragma once

// The facial recognition: a machine-vision system at work on the outgoing
// shot. The picture turns cold, a glare drifts over it, a header strip with
// running clocks appears and a display locks onto the largest face (or the
// middle of the frame) and marks its eyes, nose and mouth; a strip of
// candidate close-ups scrolls past a slot beside the face until the match,
// the incoming shot, stops in it, an identity card fades in, and the match
// zooms up to fill the frame.

#include "core/effects/vision/FaceFinder.h"
#include "core/transitions/TransitionDispatch.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ravelmoss {

namespace TransitionRenderer {

// Where the faces of a picture come from: the face finder, or a script in
// tests. Largest first; eyes, nose and mouth only when landmarks is set.
using FaceSearch = std::function<std::vector<FaceFinder::Face>(const image::Image& picture, bool landmarks)>;

// Frame `frame` of a transition `frames` long, at progress 0…1, cropped to
// the extent. The face box is steadied across the frames of one transition
// (one extent and length) through the detection memory. An empty search
// asks the face finder.
image::Image renderFacialRecognition(const image::Image& from, const image::Image& to, std::int64_t frame,
                                     std::int64_t frames, double progress, const Rect& extent,
                                     const FaceSearch& search = {});

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawFacialRecognition(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
