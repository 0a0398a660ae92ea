#pragma once

// Pixel buffers seen as OpenCV matrices, for the detectors of this folder.
// Rows run from the top of the picture down, as a buffer's rows do; the
// public requests turn results to y-up before they leave the folder.

#include "base/Geometry.h"
#include "platform/image/PixelBuffer.h"

#include <opencv2/core.hpp>

namespace ravelmoss::vision::internal {

// The picture's luma as one 8-bit channel, a copy; empty for formats with
// no 8-bit reading here (float and 10-bit formats) or a null buffer.
cv::Mat greyOf(const image::PixelBuffer& picture);

// The picture as 8-bit B, G, R, a copy; empty where greyOf is.
cv::Mat bgrOf(const image::PixelBuffer& picture);

// The picture area-averaged down to at most `rows` rows, or the picture
// itself when it is no taller; `scale` is the reduced size over the original.
cv::Mat reducedToRows(const cv::Mat& picture, int rows, double& scale);

// The spectral-residual saliency map of a grey picture, as floats at the
// method's own working size (saliencyMapSize); empty when the method fails or
// the picture is flat: it would still normalise a flat picture's rounding
// noise to a full-range map.
extern const cv::Size saliencyMapSize;
cv::Mat saliencyMap(const cv::Mat& grey);

// A rectangle of a picture `rows` high, with y counted from the top, as a
// y-up rectangle.
Rect upright(const cv::Rect& box, int rows);

} // namespace ravelmoss::vision::internal
