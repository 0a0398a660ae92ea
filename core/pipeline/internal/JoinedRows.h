#pragma once

// The joins JoinedFrame makes, as steps that frames with layers over a join
// share: the join of a frame's two clips, its row pairs coded as the output
// is, and its rows as light for what lies over them.

#include "core/pipeline/LayerImage.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <memory>

namespace ravelmoss::JoinedRows {

// Two clips' frames as stored and where each shows.
struct Join;

// The join of the instruction's two clips at `frame` on a canvas of
// width × height (even: the canvas's size, or a preview's, PreviewSize),
// holding both frames: a straight or diagonal
// wipe, a slide, a cross dissolve, a fade through black or white, the cube
// or a page curl, whose frames each fill the canvas as CanvasSource takes
// them (HDR ones, and ones on bars or cropped, only where the join does not
// move them: a wipe, a dissolve, a fade); null for anything else. Layers over the join are the
// caller's to check.
std::shared_ptr<const Join> of(const RenderInstruction& instruction, std::int64_t frame,
                               const FrameRenderer::SourceFrames& source, int width, int height);

// The row pairs [firstPair, endPair) coded into `out` (8-bit planar 4:2:0
// of the canvas's size). `vectors`: a dissolve's rows eight pixels at a
// time where the processor can.
void code(const Join& join, const image::PixelBuffer& out, int firstPair, int endPair, bool vectors);

// Pixels [x0, x1) of output row y as linear light (BT.709 primaries),
// opaque RGBA, as the drawn join shows them before they are coded.
void light(const Join& join, int y, int x0, int x1, float* rgba);

} // namespace ravelmoss::JoinedRows
