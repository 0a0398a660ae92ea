#pragma once

// Frames that are nothing but two clips joined by a wipe, a slide, a
// dissolve or a fade through a colour, made on the CPU straight into the
// writer's 4:2:0. Drawn, such a frame costs a software GPU full-frame
// passes (both clips decoded, the mask or the two moved pictures, the
// composite, the output's conversion), although almost every pixel of a
// wipe or a slide is a pixel of one clip as stored: here those are copied
// from the source frames' planes (moved ones filtered as the drawn path
// filters them, in code values), and only the pixels where the pictures
// meet — the wipe's soft edge, the slide's seam, every pixel of a dissolve
// — are decoded, mixed in light and coded again, with the sRGB curves as
// tables. What is made is what the frame renderer's recipe draws, within a
// code value for colours inside the gamut; the copied colours outside it
// keep their codes, as they do in a plain cut.

#include "core/pipeline/LayerImage.h"
#include "core/pipeline/PlainFrame.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <span>

namespace ravelmoss::JoinedFrame {

// The frame made as 8-bit planar 4:2:0 BT.709 of width × height, for an
// nv12 output of a standard-range compositor, when the frame is two clips
// (no layers above, no duplicate print) joined by a straight or diagonal
// wipe, a slide, a cross dissolve, a fade through black or white, the cube
// or a page curl, whose Y′CbCr frames each fill the canvas exactly, at its
// size or reduced (8-bit standard-range BT.709; or, under a wipe, a
// dissolve or a fade, HLG or PQ, or placed at whole pixels on bars or
// cropped: see CanvasSource), and the output is the canvas's
// size, or a preview's (PreviewSize) for a join drawn alike at any size
// (not the cube, nor a page curl to the right); a null buffer for any
// other frame.
// `samples` says whether a dissolve's rows go eight pixels at a time where
// the processor can (the same picture either way; both are tested).
image::PixelBuffer made(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> active,
                        const FrameRenderer::SourceFrames& source, int width, int height, image::PixelFormat format,
                        PlainFrame::Samples samples = PlainFrame::Samples::vectorsWhereAvailable);

} // namespace ravelmoss::JoinedFrame
