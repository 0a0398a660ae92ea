#pragma once

// The small image operations that nearly every drawing body shares (effects,
// transitions, overlays, titles): fading by an alpha factor, blending through
// a mask, an exposure step, a grey mask drawn with the drawing layer, the
// corner timestamp, the clamp for standard-range frames, and the three colour
// kernels that keep light above 1.0 alive when pictures are styled, lit or
// screened. Their behaviour at the edges (alpha 1, exposure 0, an empty
// rectangle, a kernel that failed to compile) is what their callers rely on.
// Every operation builds a recipe; nothing is rendered here, and any thread
// may call them.

#include "platform/image/Image.h"

#include <functional>
#include <string_view>

namespace ravelmoss {

namespace draw {
class BitmapContext;
}
namespace image {
class Kernel;
}

// A drawing into a bitmap context, in the coordinates of the rectangle it was
// asked for (y up, one unit per pixel).
using DrawingAction = std::function<void(draw::BitmapContext&)>;

// blendWithMask and exposureAdjust share their names with the image layer's
// plain filters, which argument-dependent lookup also finds: call these as
// ravelmoss::blendWithMask and ravelmoss::exposureAdjust (an unqualified call
// does not compile, so the two cannot be mixed up silently).

// The image with every pixel's alpha (and so its premultiplied colour)
// multiplied by a: laid over another picture it fades in or out. Always a
// new recipe, also for a = 1; the extent is kept.
image::Image withAlpha(const image::Image& image, double a);

// `image` where the mask is white, `background` where it is black,
// proportionally between; never beyond the background's extent.
image::Image blendWithMask(const image::Image& image, const image::Image& background, const image::Image& mask);

// The image brightened by ev stops (2^ev); the very same image when ev is 0.
image::Image exposureAdjust(const image::Image& image, double ev);

// A grey mask covering `rect`: an 8-bit grey bitmap of ceil(width) ×
// ceil(height) pixels, black, drawn by `drawing` in the rectangle's own
// coordinates with white fill and stroke, placed at the rectangle's origin.
// Opaque black cropped to the rectangle when a rounded-up side is below one
// pixel or the bitmap cannot be made; the empty image for a rectangle that
// is not finite.
image::Image grayMaskImage(const DrawingAction& drawing, const Rect& rect);

// The image with two lines (right-aligned to each other) stamped in its
// lower-right corner in the pixel font, warm white, one margin (7 % of the
// shorter side) inside the right and bottom edges.
image::Image cornerTimestamp(const image::Image& image, std::string_view line1, std::string_view line2);

// The picture unchanged, drawn once into a pass of its own. Filters that
// read each input pixel many times (a reduction, a blur) then read plain
// working-space pixels, instead of converting a decoded video frame from
// Y'CbCr, or re-running a chain of steps, at every read. The picture itself
// for an empty or endless extent.
image::Image drawnOnce(const image::Image& image);

// On standard-range frames (headroom 1.0 or less) the picture clamped to
// 0…1; on high-dynamic-range frames the picture unchanged.
image::Image clampForHeadroom(const image::Image& image);

// The three colour kernels, compiled once on first use; each is unavailable
// for good when it did not compile, and its callers then fall back.
//   highlights(styled, original, float grey): styled + the original's light
//     above 1.0 (made neutral by grey), times styled's alpha.
//   lit(s, under, float room): light of s above max(under, 1) eased towards
//     that base + room, never reaching it.
//   hdrScreen(light, image): a screen of the parts below 1.0 plus both
//     inputs' parts above 1.0; alpha screened.
extern const image::Kernel highlightsKernel;
extern const image::Kernel litKernel;
extern const image::Kernel hdrScreenKernel;
extern const image::Kernel drawnOnceKernel;

} // namespace ravelmoss
