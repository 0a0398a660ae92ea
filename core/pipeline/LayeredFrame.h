#pragma once

// Frames of one clip, or of two clips joined as JoinedFrame joins them,
// under titles, overlays and a bloom, made on the CPU straight into the
// writer's 4:2:0. Drawn, such a frame costs a software GPU several
// full-frame passes (the clip decoded, each layer laid over the whole
// frame, the bloom's blur and screen, the output's conversion), although a
// title or an overlay covers a small part of the frame. Here the GPU draws
// each title and overlay alone, over its own bounds only, into a small
// linear buffer; the processor decodes the clip's rows to light by table
// (under a join, works out the join's rows in light), lays the layers over
// them in their row order, screens the bloom's glow (worked out on the
// processor from the picture beneath it), and codes the rows again as the
// drawn output conversion does. Rows that nothing touches are copied as
// stored, or made as the join alone is made. What is made is what the
// frame renderer's recipe draws, within a code value.

#include "core/pipeline/LayerImage.h"
#include "core/pipeline/PlainFrame.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/image/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace ravelmoss::LayeredFrame {

// The frame made as 8-bit planar 4:2:0 BT.709 of width × height, for an
// nv12 output of a standard-range compositor, when the frame is one clip
// (no duplicate print) whose Y′CbCr frame fills the canvas exactly, at its
// size or reduced, or is placed at whole pixels on bars or cropped
// (8-bit standard-range BT.709, HLG or PQ: see CanvasSource), or two clips
// joined as JoinedFrame joins them,
// under at least one active layer, each a title drawn over the picture
// (not into it), an overlay, or a bloom effect layer (at most one), and
// the output is the canvas's size or a preview's (PreviewSize; a join
// then as JoinedFrame makes it at that size); a null buffer for any other
// frame.
// `samples` says whether rows are decoded and coded eight pixels at a time
// where the processor can (the same picture either way; both are tested).
image::PixelBuffer made(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> active,
                        const FrameRenderer::SourceFrames& source, int width, int height, image::PixelFormat format,
                        PlainFrame::Samples samples = PlainFrame::Samples::vectorsWhereAvailable);

// The same in two steps, so that the caller can go on to its next frame
// while the processor finishes this one: the frame's titles and overlays
// built and handed to the GPU on the calling thread, and what finishes the
// frame (any thread, once) — an empty function for a frame that `made`
// would not make. What it gives is null only if the GPU could not draw a
// layer or memory ran out.
using Finish = std::function<image::PixelBuffer()>;
Finish started(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> active,
               const FrameRenderer::SourceFrames& source, int width, int height, image::PixelFormat format,
               PlainFrame::Samples samples = PlainFrame::Samples::vectorsWhereAvailable);

// Titles without effects are drawn once for the frames that show them alike,
// and their pictures kept for a few titles, at most a frame of floats in
// all. forgetKeptTitles lets them go (when a project closes); keptTitleBytes
// is what they hold. Any thread.
void forgetKeptTitles();
std::size_t keptTitleBytes();

} // namespace ravelmoss::LayeredFrame
