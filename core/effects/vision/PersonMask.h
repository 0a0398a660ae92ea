#pragma once

// Person mattes as pictures: a matte frame fitted to a rectangle with a
// clean edge, the matte of the people in a picture found by the detector,
// and the picture with its person cut out. Stateless apart from the edge kernel, compiled once; any thread
// may call in.

#include "platform/image/Image.h"

#include <optional>

namespace ravelmoss::vision {
class PersonMask;
}

namespace ravelmoss::PersonMask {

// The mask scaled and moved to fill `rect`: blurred at the mask's own size
// (sigma 0.004 × its height), enlarged, and sharpened again by the
// refinePersonMask kernel into a slightly feathered edge, white = person,
// opaque, with `rect` as its extent. Without the kernel the soft, fitted mask.
// A mask with an empty or infinite extent gives opaque black over `rect`.
image::Image refine(const image::Image& mask, const Rect& rect);

// Whether enough of an 8-bit mask (grey8) is subject: one pixel in sixteen
// is read, and more than 0.5 % of them must be 128 or above. False for any
// other format or an empty buffer.
bool hasSubject(const image::PixelBuffer& mask);

// The matte of the people in a picture at the picture's extent, through
// `detector` (the system's own when null); none when the picture is smaller
// than 2 × 2 pixels or infinite, or nobody is found. Synchronous and slow.
std::optional<image::Image> mask(const image::Image& picture, const vision::PersonMask* detector = nullptr);

// The cheaper matte that effects asking on every frame use: the detector's
// fast person segmentation of a copy 256 pixels tall, stretched over the
// picture's extent as it comes (no blur, no edge kernel). None as for mask.
std::optional<image::Image> segmentation(const image::Image& picture, const vision::PersonMask* detector = nullptr);

// The matte of the people in one live camera frame: a balanced person
// segmentation (no animals) of a copy at most 384 pixels tall, refined to
// the frame's extent. None as for mask.
std::optional<image::Image> segmentFrame(const image::Image& picture, const vision::PersonMask* detector = nullptr);

// The picture with the person taken out: where the matte (grey, white =
// person, in the picture's coordinates) is white, widened a little, the
// hole is filled with the surrounding background's colours pulled inwards,
// a clean background plate; elsewhere the picture itself. Worked at a
// quarter of the size. The result has exactly the picture's extent; an
// all-black matte gives the picture back unchanged.
image::Image cutout(const image::Image& picture, const image::Image& matte);

} // namespace ravelmoss::PersonMask
