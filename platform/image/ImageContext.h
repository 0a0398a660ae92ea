#pragma once

// ImageContext renders image recipes on the GPU device thread.
//
// A render has three phases: build (any thread: the immutable recipe), plan
// (the calling thread: crops, transforms, orientations, clamps and a
// source's colour conversion fold into each input's sampler view, so they
// cost no pass; regions of interest propagate from the output down, as the
// union over every consumer of a shared node; region-of-interest callbacks
// run here), execute (one job on the device thread, textures taken from a
// pool by liveness). Intermediates are half float, or 32-bit float where the
// device truncates half-float writes (a probe at start-up tells). Nothing is
// cached between renders. Safe to use from any
// number of threads at once, and re-entrantly while a recipe is being built.

#include "base/Result.h"
#include "platform/gpu/Device.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace ravelmoss::gpu {
class Texture;
}

namespace ravelmoss::image {

// How working-space values are written out.
enum class OutputColorSpace {
    sRGB,               // SDR: the sRGB curve, clipped to 0...1, tagged BT.709
    extendedLinearSRGB, // linear, sRGB primaries, values outside 0...1 kept (NaN and
                        // overflow cleaned)
    hlg,                // BT.2100 HLG with BT.2020 primaries (1.0 is a 75% signal)
    workingValues,      // as computed, nothing converted or cleaned: data, masks, averages
};

struct RenderError {
    enum class Kind { empty, tooLarge, invalid, unavailable, outOfMemory };
    Kind kind;
    std::string message;
    // The file of a picture read when drawn that could no longer be read
    // (unavailable), so that the failure can name it.
    std::string sourcePath{};
    bool operator==(const RenderError&) const = default;
};

// A render into a buffer that ImageContext::start() has handed to the
// device: the picture is in the buffer once wait() returns.
class PendingRender {
public:
    PendingRender() = default;
    // Any thread. The destination holding the picture, tagged with its
    // colour space, or why it could not be drawn. Once only.
    Result<PixelBuffer, RenderError> wait();
    struct State;

private:
    friend class ImageContext;
    std::shared_ptr<State> state_;
};

struct RenderedTexture {
    std::shared_ptr<gpu::Texture> texture;
    gpu::Ticket ticket; // the device job that fills it
};

class ImageContext {
public:
    struct Options {
        gpu::Lane lane = gpu::Lane::interactive;
        // Largest number of pixels a render may request for its output or any
        // intermediate; larger requests fail with tooLarge.
        double maxPixels = 8192.0 * 8192.0;
    };
    ImageContext();
    explicit ImageContext(Options options);

    // Renders `bounds` (whole pixels; rounded outward) of the image into a new
    // buffer of `format`: bgra8, rgba8, rgbaHalf, rgbaFloat, grey8, rFloat,
    // nv12 or p010. The buffer's tags say its colour space.
    Result<PixelBuffer, RenderError> render(const Image& image, const Rect& bounds, PixelFormat format,
                                            OutputColorSpace space) const;
    // Renders into an existing buffer whose size is that of `bounds`.
    Result<Ok, RenderError> render(const Image& image, const Rect& bounds, PixelBuffer& destination,
                                   OutputColorSpace space) const;
    // As render() into an existing buffer, but returns once the device has
    // the job, so the caller can build its next picture meanwhile. Inside a
    // frame scope it reads what the scope kept and keeps nothing more.
    Result<PendingRender, RenderError> start(const Image& image, const Rect& bounds, PixelBuffer destination,
                                             OutputColorSpace space) const;
    // Renders into a texture (GL row 0 at the bottom); returns once the job is
    // posted. Read it with Image::fromTexture or a device job after the ticket.
    Result<RenderedTexture, RenderError> renderToTexture(const Image& image, const Rect& bounds,
                                                         OutputColorSpace space) const;

    // The picture that rendering `bounds` of the image as 4:2:0 Y′CbCr of
    // `format`'s bit depth in `space` would reproduce, when the recipe only
    // shows an opaque 4:2:0 Y′CbCr source coded that same way exactly over
    // the bounds (crops that hide nothing of them and pictures it covers do
    // not count). The round trip through the working space would give its
    // codes back within one, so a caller may hand it on instead of drawing;
    // its layout may differ from `format` (planar or semi-planar).
    static std::optional<PixelBuffer> unchangedSource(const Image& image, const Rect& bounds, PixelFormat format,
                                                      OutputColorSpace space);

    // Frame-scoped memo: while a scope lives on this thread, what a render
    // draws of a recipe's nodes is kept, so a later render of a recipe that
    // shares those nodes (the frame after its synchronous sub-renders) does
    // not draw them twice. Dropped with the scope.
    class FrameScope {
    public:
        FrameScope();
        ~FrameScope();
        FrameScope(const FrameScope&) = delete;
        FrameScope& operator=(const FrameScope&) = delete;
        // Renders from here on still read what the scope kept but keep
        // nothing more: the frame's own, last render, whose last kernel may
        // then draw straight into the output rather than through a pass of
        // its own.
        void seal();
        struct Memo;
    private:
        std::unique_ptr<Memo> memo_;
        Memo* previous_;
    };

private:
    Options options_;
};

// The process's device is missing (no OpenGL 4.5): every render fails with
// `unavailable`.
bool imageRenderingAvailable();

} // namespace ravelmoss::image
