/*
 * Recognises a frame that is only two stored clip pictures mixed, and draws that mix straight into
 * the output's luma and chroma planes. The recognising step first gets the blend's weights from
 * the transition, then fetches both source frames, and gives nothing as soon as one condition
 * fails. Drawing checks the output's format, size and row layout before touching it, then runs one
 * kernel pass for each plane over a view of that plane's own memory. A refusal at either stage is
 * a plain empty or false result, so the caller can draw the frame another way.
 */
#include "core/pipeline/MixedFrame.h"

#include "RavelmossPipelineSources.h"
#include "core/render/JoinGeometry.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"

#include <cmath>

namespace ravelmoss {

namespace {

using image::Image;
using image::Kernel;
using image::KernelKind;
using image::PixelFormat;

std::string_view mixSource() { return embedded::RavelmossPipelineSources("core/pipeline/kernels/mixedOutput.glsl"); }

// One source holds all four entry points; render picks the SDR pair for nv12 and the HLG pair for
// p010.
const Kernel mixLumaSDR(KernelKind::general, "mixLumaSDR", mixSource(), image::withoutPrelude());
const Kernel mixChromaSDR(KernelKind::general, "mixChromaSDR", mixSource(), image::withoutPrelude());
const Kernel mixLumaHLG(KernelKind::general, "mixLumaHLG", mixSource(), image::withoutPrelude());
const Kernel mixChromaHLG(KernelKind::general, "mixChromaHLG", mixSource(), image::withoutPrelude());

// The plane `plane` of a buffer seen as RGBA8 texels `texels` wide.
image::PixelBuffer texelsOf(const image::PixelBuffer& buffer, int plane, int texels)
{
    // The view shares the plane's memory and stride, so what is drawn into it lands in the buffer
    // itself.
    return image::PixelBuffer::wrap(texels, buffer.planeHeight(plane), PixelFormat::rgba8,
                                    {image::Plane{buffer.data(plane), buffer.stride(plane)}}, buffer.owner());
}

// The matrix is stored row by row: r = 1 takes elements 3, 4 and 5.
image::Vec3 row(const image::color::Matrix3& m, int r)
{
    return {float(m[std::size_t(3 * r)]), float(m[std::size_t(3 * r + 1)]), float(m[std::size_t(3 * r + 2)])};
}

} // namespace

image::PixelBuffer MixedFrame::unplacedFrame(const RenderLayer& layer, const Size& canvas,
                                             const FrameRenderer::SourceFrames& source, bool standardRange)
{
    const auto* track = std::get_if<RenderLayer::TrackSource>(&layer.source);
    if (!track || layer.orientation != image::Orientation::up) return {};
    if (layer.isCropped()) return {};
    image::PixelBuffer frame = source(track->trackID);
    if (!frame || !image::isYCbCr(frame.format())) return {};
    // The sizes must be equal, not just the shape: a 1280×720 frame on a 1920×1080 canvas is
    // refused.
    if (double(frame.width()) != canvas.width || double(frame.height()) != canvas.height) return {};
    if (standardRange && frame.tags().isHDR()) return {};
    return frame;
}

std::optional<MixedFrame> MixedFrame::of(const RenderInstruction& instruction, std::int64_t frame,
                                         std::span<const ActiveLayer> layers,
                                         const FrameRenderer::SourceFrames& source, bool standardRange)
{
    const auto& transition = instruction.transition();
    // The test for exactly two layers also makes the indexing of layers 0 and 1 below valid.
    if (!transition || !layers.empty() || instruction.dupe() || instruction.layers().size() != 2) return std::nullopt;
    // Worked out before any source frame is asked for, so a transition of another kind fetches
    // none.
    auto mixed = weightsOf(*transition, frame);
    if (!mixed) return std::nullopt;
    const Size& canvas = instruction.scene().canvasSize();
    mixed->from = unplacedFrame(instruction.layers()[0], canvas, source, standardRange);
    if (!mixed->from) return std::nullopt;
    mixed->to = unplacedFrame(instruction.layers()[1], canvas, source, standardRange);
    if (!mixed->to) return std::nullopt;
    return mixed;
}

std::optional<MixedFrame> MixedFrame::weightsOf(const RenderTransition& transition, std::int64_t frame)
{
    // The transitions' own blends, for opaque pictures.
    const auto mix = JoinGeometry::mix(transition.kind, transition.progress(frame));
    if (!mix) return std::nullopt;
    // Both pictures stay null here; render refuses the mix until they are filled in.
    MixedFrame mixed;
    mixed.fromWeight = mix->from;
    mixed.toWeight = mix->to;
    mixed.colourWeight = mix->colour;
    mixed.colour = mix->tint;
    return mixed;
}

bool MixedFrame::drawsInto(image::PixelFormat format, image::OutputColorSpace space)
{
    return (space == image::OutputColorSpace::sRGB && format == PixelFormat::nv12)
        || (space == image::OutputColorSpace::hlg && format == PixelFormat::p010);
}

bool MixedFrame::render(image::PixelBuffer& output, image::OutputColorSpace space,
                        const image::ImageContext& context) const
{
    // Must come first: from here on the format alone decides between SDR and HLG.
    if (!drawsInto(output.format(), space)) return false;
    const bool sdr = output.format() == PixelFormat::nv12;
    const int w = output.width(), h = output.height();
    if (!from || !to || from.width() != w || from.height() != h || to.width() != w || to.height() != h) return false;
    // A texel holds four 8-bit samples or two 16-bit ones, in whole rows of them.
    if (h % 2 != 0 || w % (sdr ? 4 : 2) != 0 || output.stride(0) % 4 != 0 || output.stride(1) % 4 != 0) return false;

    // nv12: w bytes of luma a row, w of chroma; p010: twice as many.
    const int texels = sdr ? w / 4 : w / 2;
    // Both planes are equally many texels wide, as chroma interleaves two samples for each pair of
    // pixels. At 1920×1080, nv12 gives 480×1080 texels of luma and 480×540 of chroma.
    image::PixelBuffer luma = texelsOf(output, 0, texels), chroma = texelsOf(output, 1, texels);
    const image::color::Matrix3 m = image::color::rgbToYCbCr(sdr ? image::YCbCrMatrix::bt709 : image::YCbCrMatrix::bt2020);
    const Image a = Image::fromPixelBuffer(from), b = Image::fromPixelBuffer(to);
    const image::Vec4 weights{float(fromWeight), float(toWeight), float(colourWeight), 0};
    const image::Vec3 c{colour.r, colour.g, colour.b};
    // Every texel reads pixels of its own rows only, but the frames are
    // drawn whole, so each pass asks for all of them.
    const Rect frames{0, 0, double(w), double(h)};
    // Output rectangles count texels, not pixels: in nv12 luma, texel 479 holds pixels 1916 to
    // 1919, so an output rectangle would name the wrong part of the sources.
    const auto whole = [frames](int, const Rect&) { return frames; };

    const Rect lumaRect{0, 0, double(texels), double(h)}, chromaRect{0, 0, double(texels), double(h / 2)};
    // Row 0 of the matrix gives luma; rows 1 and 2 give the two chroma samples.
    const auto lumaImage = (sdr ? mixLumaSDR : mixLumaHLG).apply(lumaRect, {a, b, weights, c, row(m, 0)}, whole);
    const auto chromaImage =
        (sdr ? mixChromaSDR : mixChromaHLG).apply(chromaRect, {a, b, weights, c, row(m, 1), row(m, 2)}, whole);
    if (!lumaImage || !chromaImage) return false;
    // The kernels already give finished codes, so they are written without a further output curve.
    const auto values = image::OutputColorSpace::workingValues;
    if (!context.render(*lumaImage, lumaRect, luma, values).ok()) return false;
    // If this pass fails, luma has already been overwritten and the tags are still the old ones.
    if (!context.render(*chromaImage, chromaRect, chroma, values).ok()) return false;
    output.setTags(sdr ? image::ColorTags::bt709() : image::ColorTags::hlg());
    return true;
}

} // namespace ravelmoss
