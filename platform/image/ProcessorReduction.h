#pragma once

// A picture in memory reduced on the processor, as lanczosScaleTransform
// draws it: the same halvings (weights 1, 3, 3, 1) while the scale is very
// small, then Lanczos-3 across and then up, in working values (linear light,
// premultiplied). A twelve-megapixel photo drawn by the software renderer
// costs seconds: it is uploaded whole, decoded into a pass of its own and
// read dozens of times a pixel through ever larger textures. Here each pixel
// is decoded once, by table, and the filter runs on every core.

#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss::image {

// `picture` reduced to width × height: the output pixel at p (pixel centres,
// from the bottom left) is the picture around p × (picture size ÷ output
// size). Reads past the picture's edges repeat the edge pixels when
// `edgesRepeat`, else are transparent. Working values as RGBA float,
// premultiplied, top row first; untagged (enter it unmanaged).
//
// A null buffer when the picture is not a plain picture in memory of 8-bit
// RGBA, BGRA or grey with sRGB primaries (the drawn reduction serves those),
// or when the output is not smaller on both axes. A picture read when drawn
// (Image::fromSupplier) is read as `read` says. Any thread; it uses every
// usable core until it returns.
enum class SuppliedRead : std::uint8_t {
    // All of it, so that what is drawn is exactly what the whole picture
    // gives: an export's frames.
    whole,
    // Reduced in linear light as it is read, to no less than twice the
    // output's size on each side (PictureSupplier::picture), or one and a
    // half times where twice would be the whole picture, and filtered from
    // there: a preview's frames, which look as the whole picture's do
    // within a code or two at a fraction of the cost.
    atTwiceTheSize,
};
PixelBuffer reducedOnProcessor(const Image& picture, int width, int height, bool edgesRepeat,
                               SuppliedRead read = SuppliedRead::whole);

// Working values in memory (RGBA float, top row first) as a picture on the
// device: uploaded once into a texture of their own, with no pass drawn, so
// that a kept copy costs the device no more than its texture. The empty
// image when there is no device or it refuses. Any thread but the device's
// own; waits for the upload.
Image uploadedToDevice(const PixelBuffer& working);

} // namespace ravelmoss::image
