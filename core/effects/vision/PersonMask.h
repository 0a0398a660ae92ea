#pragma once

// Person mattes as pictures: a matte frame fitted to a rectangle with a
// clean edge, and the matte of the people in a picture found by the
// detector. Stateless apart from the edge kernel, compiled once; any thread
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

} // namespace ravelmoss::PersonMask
