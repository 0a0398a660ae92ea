#pragma once

// Frames made on the processor at a preview's size. A preview asks the
// compositor for a smaller picture of the canvas, which the drawn path
// draws with every layer sized for the drawing scale and each clip reduced
// once, on the processor, straight to the size drawn. The processor frame
// paths (PlainFrame, JoinedFrame, LayeredFrame) make such a frame from the
// same reduced clips, laid out for the smaller canvas.

#include "core/pipeline/LayerImage.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/av/PictureReduction.h"

namespace ravelmoss::PreviewSize {

// The drawing scale of a frame of width × height made for `canvas`: 1 at
// the canvas's own size; below 1 when width × height is the canvas drawn
// smaller at whole pixels both ways (VideoCompositor::drawingScale's scale,
// at which the canvas's height comes to `height` exactly); 0 for any other
// size, which the processor paths leave to the drawn path.
double of(const Size& canvas, int width, int height);

// The filter a frame drawn at `scale` reduces its decoded pictures with:
// the export's at the canvas's size, a preview's when drawn smaller (only
// ever seen while editing). Every path that makes such a frame reduces with
// it, so that they all give the same picture.
av::ReductionFilter reductionFilter(double scale);

// `source` as the frame's clips are shown at a preview's size: the frame of
// a clip's track that has the canvas's shape and at least its size reduced
// to width × height, once, as the drawn preview reduces it
// (av::reducedPicture, with the preview's filter); one the canvas reduces to
// fit or fill it, uncropped, reduced likewise to the size the drawn preview lays it at
// (FrameRenderer::trackPlacement on the preview's pixels); one of
// width × height as it is; and any other a null buffer (the drawn path
// places it). Sizes are the clip's upright ones: a turned frame is reduced
// as stored and given still turned. Every other track's frame as `source`
// gives it. Refers to `instruction` and `source`, which must outlive it.
FrameRenderer::SourceFrames clipsAtSize(const RenderInstruction& instruction, const FrameRenderer::SourceFrames& source,
                                        int width, int height);

} // namespace ravelmoss::PreviewSize
