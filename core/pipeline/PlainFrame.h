#pragma once

// Frames that show nothing but one clip's HDR frame over the whole canvas of
// a standard-range movie, made on the CPU. Drawn, such a frame costs a
// software GPU a pass with the HLG (or PQ) curve, the roll-off and the sRGB
// curve worked out per sample; here each curve is a table (HLG's, in the
// processor's vectors, a table of the luma codes times a factor of each
// chroma sample), read eight samples at a time where the processor can, the
// rows shared out in bands
// across threads, and the frame goes straight to the writer's 4:2:0. The
// result is what the drawn path gives: the same decoding, primaries,
// roll-off below white, clamp and sRGB curve, coded as BT.709 limited range.

#include "core/pipeline/LayerImage.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <span>

namespace ravelmoss::PlainFrame {

// The frame made on the CPU as 8-bit planar 4:2:0 of width × height, for an
// nv12 output of a standard-range compositor, when the frame is one clip
// (no transition, no layers active) whose HDR Y′CbCr frame fills the canvas
// exactly, uncropped, at its size or reduced (turned or not), or whose HDR
// or standard-range frame, or turned one, is placed at whole pixels on bars or cropped (see
// CanvasSource), and the output is the canvas's size or a preview's
// (PreviewSize); a null buffer for any other frame.
image::PixelBuffer made(const RenderInstruction& instruction, std::span<const ActiveLayer> active,
                        const FrameRenderer::SourceFrames& source, int width, int height, image::PixelFormat format);

// How standardRange works through a row: with the processor's vector
// instructions when it has them (AVX2 and FMA), or one sample at a time.
// Both give the same picture to within a code; the choice is there so that
// each is tested.
enum class Samples { vectorsWhereAvailable, oneAtATime };

// An HLG or PQ Y′CbCr picture (planar 4:2:0, 8 or 10 bits, limited range)
// as standard-range 8-bit 4:2:0 BT.709 of the same size; a null buffer for
// any other picture. Any thread; large pictures are shared out across a
// pool of threads while the caller works on its own band.
image::PixelBuffer standardRange(const image::PixelBuffer& hdr, Samples samples = Samples::vectorsWhereAvailable);

} // namespace ravelmoss::PlainFrame
