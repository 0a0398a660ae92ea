#pragma once

// Small stateless image operations that the drawn transitions and looks
// share: a screen that keeps light above 1.0 in high-dynamic-range frames, a
// multiply, a bright pass, channel scaling, a chromatic split, a grey noise
// field, a film gate weave with grain, a soft monochrome pass, two
// high-dynamic-range lifts and a frame-window test. Each builds a recipe;
// nothing is rendered here, and any render thread may call them. Those that
// depend on the frame's range read image::renderHeadroom() on each call.

#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss {

namespace image {
class Kernel;
}

// The light screened over the base, bounded by the base's extent. An amount
// of 0 or less (or NaN) gives the base itself; below 1 the light's colour is
// scaled by it first; 1 or more uses the light as it is. In high-dynamic-range
// frames the hdrScreen kernel keeps light above 1.0 (the base when applying
// it yields nothing); otherwise, or without the kernel, a standard screen.
image::Image screenBlend(const image::Image& light, const image::Image& base, double amount);

// Whether screenBlend keeps light above 1.0 in the frame being drawn (a
// high-dynamic-range frame, with the hdrScreen kernel at hand), for
// kernels of their own that screen as it does.
bool screenKeepsLightAboveWhite();

// The top image multiplied onto the background, cropped to the background.
image::Image multiplyBlend(const image::Image& background, const image::Image& top);

// Each colour channel c becomes clamp((c − t) / (1 − t), 0, 1), alpha kept,
// cropped to `rect`: 0.85 and below give 0, 0.925 gives 0.5. A threshold of
// 1 or more (or NaN) keeps nothing of the colour: black, alpha kept.
image::Image brightPass(const image::Image& image, const Rect& rect, double threshold);

// Red, green and blue multiplied by the factor and clamped to 0…1, not
// cropped; a factor of exactly 1 gives the image itself, unclamped.
image::Image scaleRGB(const image::Image& image, double factor);

// The red channel moved by (dx, dy), green in place, blue moved by
// (−dx, −dy), joined by their maximum, cropped to the image's extent (edge
// pixels repeat into the gaps). One pass, through rgbSplitKernel.
image::Image rgbSplit(const image::Image& image, double dx, double dy);

// Opaque grey noise of unbounded extent, one uniform value per pixel. A
// seed other than 0 shifts the field by whole pixels drawn from the seed.
// Unless scale and stretch are both 1 the field is magnified about the
// origin by max(scale × stretch, 1) across and max(scale, 1) up, into hard
// blocks unless smooth. Mid grey where the generator yields nothing.
image::Image noiseImage(std::uint64_t seed, bool smooth, double scale, double stretch);

// The picture wandering in a film gate by frame (at most ±0.075 % of the
// shorter side across and ±0.15 % up and down), with film grain whose
// pattern repeats every 997 frames; without the grain kernel, only the weave.
image::Image filmGateWeave(const image::Image& image, std::int64_t frame);

// A grey, slightly contrasty copy softened by a blur of 0.0018 × scale,
// cropped to `rect`.
image::Image softMonochrome(const image::Image& image, double scale, const Rect& rect);

// The styled image with the source's light above 1.0 added back (made
// neutral when grey), through the highlights kernel; the styled image when
// the kernel is unavailable.
image::Image applyHighlights(const image::Image& styled, const image::Image& source, bool grey);

// In high-dynamic-range frames only: the image's light above the underlying
// picture's brightness (at least 1.0) eased towards that plus `room`
// (at least 0.0001), through the lit kernel. The image itself in
// standard-range frames, without the kernel, or for a room that is not finite.
image::Image applyLit(const image::Image& image, const image::Image& under, double room);

// Whether `frame` lies in the window of max(count, 1) frames that starts at
// fraction × total (truncated towards zero). False when that start is not a
// finite integer within range.
bool inFrameWindow(std::int64_t count, std::int64_t frame, std::int64_t total, double fraction);

// The film grain colour kernel, shared with the film looks: arguments
// (picture, grain = (offset, cell size in pixels, strength, unused)).
// Grain is strongest in the mid-tones and weakest in black and white (and
// above white, in extended range, as strong as in white); the
// offset (frame mod 997) × 37.1 gives a pattern that repeats every 997 frames.
extern const image::Kernel filmGrainKernel;

// The split of rgbSplit: arguments (the picture clamped to its extent,
// shift = (dx, dy)).
extern const image::Kernel rgbSplitKernel;

} // namespace ravelmoss
