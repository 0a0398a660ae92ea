#pragma once

// Dense optical flow between two pictures, computed on reduced copies, and
// its two uses: the motion-blur effect, which smears each pixel along its
// motion since the previous frame, and the flow that the morph transition
// warps along. Runs on the frame's render thread (it reads the reduced
// pictures back); nothing is kept between calls.
//
// Flow images hold the horizontal displacement in red and the vertical in
// green, pointing down the picture (rows run the other way from the working
// space's y), as the morph transition and the blur kernel's multiplier
// (amount, −amount) expect.
//
// Kernels: weighMotion(flow), normalizeMotion(weighted, s) (colour);
// motionBlur(picture, field, multiplier, maxLength) (general, 16 samples).

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <optional>

namespace ravelmoss {

namespace image {
class Kernel;
}

extern const image::Kernel weighMotionKernel;
extern const image::Kernel normalizeMotionKernel;
extern const image::Kernel motionBlurKernel;

struct FlowImage {
    image::Image image; // extent (0, 0, w', h'), displacements in its pixels
    Rect extent;
};

// The flow from `first` to `second` over `extent`, both reduced to at most
// maxHeight rows (never enlarged); none when the flow cannot be computed.
std::optional<FlowImage> opticalFlow(const Rect& extent, const image::Image& first, const image::Image& second,
                                     double maxHeight);

// The smoothed motion of what moves, in frame pixels over the current
// picture's extent (red across, green down); none when the extent is under
// 2 pixels a side, a kernel is missing or there is no flow.
std::optional<image::Image> motionField(const image::Image& previous, const image::Image& current);

// The picture smeared along its motion since `previous` by `amount`, over
// `rect`, the length capped at half the canvas height; the picture itself
// when there is nothing to smear with.
image::Image motionBlurred(const image::Image& picture, const std::optional<image::Image>& previous, const Rect& rect,
                           double height, double amount);

// The coarse, smooth flow from `from` to `to` in frame pixels (red across,
// green down) for the morph transition; none when it cannot be computed.
std::optional<image::Image> morphFlowImage(const image::Image& from, const image::Image& to, double maxHeight,
                                           double blurFraction);

} // namespace ravelmoss
