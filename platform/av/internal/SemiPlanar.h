#pragma once

// Semi-planar 4:2:0 pictures (nv12, p010: one plane of interleaved Cb, Cr)
// into the planar layout the encoders take.

#include "platform/image/PixelBuffer.h"

struct AVFrame;

namespace ravelmoss::av {

// Whether `picture` is nv12 or p010 of `width` × `height` with rows top-down.
bool isSemiPlanarOfSize(const image::PixelBuffer& picture, int width, int height);

// Into `frame`'s planes (yuv420p for nv12, yuv420p10 for p010, of the
// picture's size): 10-bit samples move from the high bits to the low ones.
// With `chromaOnly` the luma plane is left alone (the caller shares the
// picture's own, which for nv12 is already in place).
void unpackSemiPlanar(const image::PixelBuffer& picture, AVFrame* frame, bool chromaOnly = false);

} // namespace ravelmoss::av
