#pragma once

// Decoded pictures reduced on the CPU. A source much larger than where it is
// shown (a 2160p clip in a 1080p frame) is reduced once, as decoded, by
// swscale's vectorised Lanczos filter: a software GPU's Lanczos pass reads
// fourteen texels per axis for every output pixel and costs tens of times
// more.

#include "platform/image/PixelBuffer.h"

namespace ravelmoss::av {

// Whether reducedPicture takes pictures of this format: Y′CbCr, planar or
// semi-planar, 8 or 10 bits.
bool reducesOnCPU(image::PixelFormat format);

// The picture reduced to width × height with a Lanczos filter, in the planar
// Y′CbCr layout of its chroma subsampling and depth (semi-planar pictures
// come out planar), with the picture's colour tags. The values stay coded as
// they were: the filter works on the Y′CbCr codes, as a peer's scaler does.
// A null buffer when the format isn't taken, the size is not smaller on
// either axis, or swscale fails. Any thread; each thread keeps its scaler.
image::PixelBuffer reducedPicture(const image::PixelBuffer& picture, int width, int height);

// The picture resampled to width × height whatever the sizes, as
// reducedPicture does (grey pictures too): a picture of non-square pixels
// stretched to the shape it is shown at. A null buffer when the format
// isn't taken, a side is below 1, or swscale fails. Any thread; each thread
// keeps its scaler.
image::PixelBuffer stretchedPicture(const image::PixelBuffer& picture, int width, int height);

} // namespace ravelmoss::av
