#pragma once

// Frames that show nothing but one clip's HDR frame over the whole canvas of
// a standard-range movie, made on the CPU. Drawn, such a frame costs a
// software GPU a pass with the HLG (or PQ) curve, the roll-off and the sRGB
// curve worked out per sample; here the frame is brought to standard range
// by image::StandardRange, which gives what the drawn path gives, and goes
// straight to the writer's 4:2:0.

#include "core/pipeline/LayerImage.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/StandardRange.h"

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

// How the processor's frames work through a row: with the processor's
// vector instructions where it has them, or one sample at a time (each is
// tested).
using Samples = image::StandardRange::Samples;

} // namespace ravelmoss::PlainFrame
