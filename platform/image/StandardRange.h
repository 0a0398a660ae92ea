#pragma once

// HDR pictures brought to standard range on the CPU: the colour mapping's
// way of showing HDR in standard range (ColorSpace.h), worked out straight
// from the stored Y′CbCr. Each curve is a table (HLG's, in the processor's
// vectors, a table of the luma codes times a factor of each chroma sample),
// read eight samples at a time where the processor can, the rows shared out
// in bands across threads. The result is what the drawn path gives for the
// same picture: the same decoding, primaries, roll-off below white, clamp
// and sRGB curve, coded as BT.709 limited range. The compositor's frames
// made on the processor and the pictures of a movie's frames (stills,
// thumbnails) both come through here.

#include "platform/image/PixelBuffer.h"

namespace ravelmoss::image::StandardRange {

// How converted works through a row: with the processor's vector
// instructions when it has them (AVX2 and FMA), or one sample at a time.
// Both give the same picture to within a code; the choice is there so that
// each is tested.
enum class Samples { vectorsWhereAvailable, oneAtATime };

// An HLG or PQ Y′CbCr picture (planar 4:2:0, 8 or 10 bits, limited or full
// range) as standard-range 8-bit 4:2:0 BT.709 of the same size; a null
// buffer for any other picture. Any thread; large pictures are shared out
// across a pool of threads while the caller works on its own band.
PixelBuffer converted(const PixelBuffer& hdr, Samples samples = Samples::vectorsWhereAvailable);

} // namespace ravelmoss::image::StandardRange
