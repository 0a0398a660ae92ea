#include "core/pipeline/VideoCompositor.h"

#include "base/Interruption.h"
#include "core/model/Timecode.h"
#include "core/pipeline/FrameRenderer.h"
#include "core/pipeline/JoinedFrame.h"
#include "core/pipeline/LayeredFrame.h"
#include "core/pipeline/MixedFrame.h"
#include "core/pipeline/PlainFrame.h"
#include "RavelmossPipelineSources.h"
#include "core/render/SharedImageContext.h"
#include "platform/av/PictureReduction.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/gpu/Device.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace ravelmoss {

namespace {

const image::Kernel rollOffKernel(image::KernelKind::color, "rollOff",
                                  embedded::RavelmossPipelineSources("core/pipeline/kernels/rollOff.glsl"),
                                  image::withoutPrelude());

const av::VideoCompositionError drawFailure{"VideoCompositor", 1};
const av::VideoCompositionError renderFailure{"VideoCompositor", 2};

// A render that failed because a photo's file could no longer be read names
// that file, so that an export fails by its name.
av::VideoCompositionError renderFailureOf(const image::RenderError& error)
{
    av::VideoCompositionError failure = renderFailure;
    failure.sourcePath = error.sourcePath;
    return failure;
}

// Seconds as frames, halves away from zero; 0 for a time that is not a number.
std::int64_t roundedFrames(const Time& time, std::int64_t rate)
{
    if (!time.isNumeric()) return 0;
    const double v = std::round(time.seconds() * double(rate));
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

// Whether the device draws on the processor (Mesa's llvmpipe or softpipe).
// There a 4:2:0 output costs a pass of its own over the drawn frame, with
// the transfer curve worked out for every sample twice (luma, then each
// chroma sample's four), several times what swscale takes to convert RGB.
bool drawsOnProcessor()
{
    static const bool software = [] {
        const gpu::Device* device = gpu::Device::shared();
        if (!device) return false;
        const std::string& renderer = device->renderer();
        return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
    }();
    return software;
}

// A frame that shows only a black background (an empty project, a gap
// with nothing over it) in the output's coding, filled on the processor:
// drawing it would bring up the device, which a software renderer pays for
// with tens of megabytes held to the end of the process (an editor opened on
// an empty project would otherwise carry them from its first frame). RGB and
// 8-bit 4:2:0 (given planar, as the other processor-made frames are);
// empty for any other format, which is drawn.
image::PixelBuffer blackFrame(const av::VideoCompositionRenderContext& context)
{
    using image::PixelFormat;
    const PixelFormat format = context.format;
    if (format == PixelFormat::bgra8 || format == PixelFormat::rgba8) {
        image::PixelBuffer frame = context.newPixelBuffer();
        if (!frame) return frame;
        for (int y = 0; y < frame.height(); ++y) {
            std::uint8_t* row = frame.row(0, y);
            for (int x = 0; x < frame.width(); ++x, row += 4) {
                row[0] = row[1] = row[2] = 0;
                row[3] = 255;
            }
        }
        return frame;
    }
    if (format == PixelFormat::nv12 || format == PixelFormat::yuv420p) {
        image::PixelBuffer frame = image::PixelBuffer::allocate(context.width, context.height, PixelFormat::yuv420p,
                                                                image::ColorTags::bt709());
        if (!frame) return frame;
        for (int p = 0; p < frame.planeCount(); ++p)
            for (int y = 0; y < frame.planeHeight(p); ++y)
                std::memset(frame.row(p, y), p == 0 ? 16 : 128, std::size_t(frame.planeWidth(p)));
        return frame;
    }
    return {};
}

// Nothing on the frame but the scene's background.
bool showsOnlyBackground(const RenderInstruction& instruction, const std::vector<ActiveLayer>& active)
{
    return instruction.layers().empty() && instruction.overlays().empty() && instruction.clones().empty() &&
           !instruction.transition() && !instruction.dupe() && active.empty();
}

// The buffer a drawn frame goes into: the context's own, or RGB of its
// depth when its consumer converts that itself faster than the device
// would write Y′CbCr.
image::PixelBuffer outputBuffer(const av::VideoCompositionRenderContext& context)
{
    const bool eight = context.format == image::PixelFormat::nv12;
    if (context.consumerConvertsRGB && (eight || context.format == image::PixelFormat::p010) && drawsOnProcessor())
        return image::PixelBuffer::allocate(context.width, context.height,
                                            eight ? image::PixelFormat::bgra8 : image::PixelFormat::rgbaHalf);
    return context.newPixelBuffer();
}

} // namespace

const std::string VideoCompositor::didFinishFrame = "VideoCompositor.didFinishFrame";

// What the queue's jobs share with the compositor, so that a job never
// touches the compositor itself (which may go while jobs are queued).
struct VideoCompositor::State {
    Mode mode = Mode::sdr;
    mutable std::mutex lock;
    std::uint64_t generation = 0; // guarded by lock

    std::uint64_t currentGeneration() const
    {
        std::lock_guard guard(lock);
        return generation;
    }

    // Render queue: draws the request as far as handing it to the device;
    // returns what finishes it, run on the finishing queue in request order.
    std::function<void()> render(const std::shared_ptr<av::AsynchronousVideoCompositionRequest>& request) const;

    // Requests between the render queue and their finish, at most
    // framesInFlight: enough for the device to draw one frame while the
    // next is built, no more pictures held than that.
    static constexpr int framesInFlight = 2;

    // Finishing queue: tags the drawn buffer and finishes the request.
    static void finish(av::AsynchronousVideoCompositionRequest& request, Mode mode, image::PixelBuffer output);
    mutable std::mutex flightLock;
    mutable std::condition_variable flightChanged;
    mutable int inFlight = 0; // guarded by flightLock
    bool closing = false;     // guarded by flightLock: the compositor is going, wait for room no more

    // The frame drawn as two clips mixed (MixedFrame), or a null buffer.
    image::PixelBuffer mixedOutput(const RenderInstruction& instruction, std::int64_t frame,
                                   av::AsynchronousVideoCompositionRequest& request) const;

    // Reading ahead, all guarded by `lock`. Requests are numbered as they
    // start; `requestsBuilt` is the last one built (or cancelled), all
    // before it too.
    int renderWidth = 0, renderHeight = 0;
    std::uint64_t requestsStarted = 0, requestsBuilt = 0;
    std::condition_variable requestBuilt;
    // The spans announced and not yet read, soonest first, each read once
    // the requests started before it was announced are built.
    struct Ahead {
        std::shared_ptr<const RenderInstruction> instruction;
        std::uint64_t afterRequest = 0;
    };
    std::deque<Ahead> ahead;
    // Those announced lately, read or not: each is read once.
    std::deque<const RenderInstruction*> announced;
    bool readingAhead = false; // a job on the read-ahead queue is taking `ahead`
    bool gone = false;         // the compositor is going: read nothing more
    static constexpr std::size_t kAheadAtMost = 3, kAnnouncedKept = 8;

    void requestWasBuilt(std::uint64_t number);
    // Read-ahead queue: reads the spans announced until none is left.
    void readAhead();
    // The copies of the photos `instruction`'s first frame draws, made as
    // that frame makes them.
    void prepareStills(const RenderInstruction& instruction, int width, int height) const;
};

void VideoCompositor::State::requestWasBuilt(std::uint64_t number)
{
    {
        std::lock_guard guard(lock);
        requestsBuilt = std::max(requestsBuilt, number);
    }
    requestBuilt.notify_all();
}

void VideoCompositor::State::readAhead()
{
    std::unique_lock guard(lock);
    for (;;) {
        // A frame asked for (a click, a skim, the frame playing now) is
        // built before the photos of the span after it are read: it would
        // otherwise share the cores with them.
        requestBuilt.wait(guard,
                          [&] { return gone || ahead.empty() || requestsBuilt >= ahead.front().afterRequest; });
        if (gone || ahead.empty()) {
            readingAhead = false;
            return;
        }
        const std::shared_ptr<const RenderInstruction> next = std::move(ahead.front().instruction);
        ahead.pop_front();
        const int width = renderWidth, height = renderHeight;
        guard.unlock();
        prepareStills(*next, width, height);
        guard.lock();
    }
}

void VideoCompositor::State::prepareStills(const RenderInstruction& instruction, int width, int height) const
{
    const RenderScene& scene = instruction.scene();
    const double scale = drawingScale(scene.canvasSize(), width, height);
    const std::int64_t frame = timelineFrame(instruction, instruction.timeRange().start);
    const FrameRenderer::SourceFrames none = [](std::int32_t) { return image::PixelBuffer(); };
    const image::RenderHeadroomScope headroom(mode == Mode::sdr ? 1.0 : 2.0);
    auto stopped = [this] {
        std::lock_guard guard(lock);
        return gone;
    };
    // At the canvas's size (an export's frames), the photos are read whole
    // into their cache of pictures read, and reduced by the frames that
    // draw them: making their copies here too would hold two photos' whole
    // pictures and working copies at once beside the frame's.
    if (scale >= 1) {
        auto read = [&](const RenderLayer& layer) {
            if (const auto* still = std::get_if<RenderLayer::ImageSource>(&layer.source); still && !stopped())
                (void)still->image.readSuppliedPicturesNow();
        };
        for (const RenderLayer& layer : instruction.layers()) read(layer);
        for (const auto& [id, layer] : instruction.overlays()) read(layer);
        return;
    }
    // Drawn smaller (a preview), placing a photo makes its copy from a read
    // reduced as it is decoded, as the frame would; the copy stays in
    // ReducedStill's cache. A photo placed unreduced is read, as the render
    // would read it. The placed pictures are dropped.
    for (const RenderLayer& layer : instruction.layers())
        if (std::holds_alternative<RenderLayer::ImageSource>(layer.source) && !stopped())
            if (const auto placed = FrameRenderer::placedLayer(layer, frame, scene.canvasRect(), none, scale))
                (void)placed->picture.readSuppliedPicturesNow();
    for (const ActiveLayer& active : scene.layers().activeLayers(frame)) {
        const auto* overlay = std::get_if<OverlayClip>(&active);
        if (!overlay || stopped()) continue;
        const auto found = instruction.overlays().find(overlay->id);
        if (found != instruction.overlays().end() && std::holds_alternative<RenderLayer::ImageSource>(found->second.source))
            if (const auto placed = FrameRenderer::overlayLayer(instruction, frame, *overlay, none, scale))
                (void)placed->readSuppliedPicturesNow();
    }
}

VideoCompositor::VideoCompositor() : VideoCompositor(Mode::sdr) {}

VideoCompositor::VideoCompositor(Mode mode)
    : state_(std::make_shared<State>())
    , finishing_(std::make_unique<foundation::SerialQueue>("VideoCompositor.finish"))
    , readingAhead_(std::make_unique<foundation::SerialQueue>("VideoCompositor.readAhead"))
    , queue_(std::make_unique<foundation::SerialQueue>("VideoCompositor.render"))
{
    state_->mode = mode;
}

VideoCompositor::~VideoCompositor()
{
    // The queues finish what was started; the render queue must not wait for
    // room on a finishing queue that may be this very thread (a completion
    // that lets the compositor go).
    {
        std::lock_guard guard(state_->flightLock);
        state_->closing = true;
    }
    state_->flightChanged.notify_all();
    // Nothing more is read ahead; a photo being read is finished first.
    {
        std::lock_guard guard(state_->lock);
        state_->gone = true;
        state_->ahead.clear();
    }
    state_->requestBuilt.notify_all();
}

void VideoCompositor::renderContextChanged(const av::VideoCompositionRenderContext& context)
{
    std::lock_guard guard(state_->lock);
    state_->renderWidth = context.width;
    state_->renderHeight = context.height;
}

VideoCompositor::Mode VideoCompositor::mode() const { return state_->mode; }

std::uint64_t VideoCompositor::generation() const { return state_->currentGeneration(); }

image::PixelFormat VideoCompositor::requiredPixelBufferFormatForRenderContext() const
{
    return state_->mode == Mode::hdr ? image::PixelFormat::rgbaHalf : image::PixelFormat::bgra8;
}

bool VideoCompositor::rendersInto(image::PixelFormat format) const
{
    switch (format) {
    case image::PixelFormat::bgra8: case image::PixelFormat::rgbaHalf: case image::PixelFormat::nv12:
    case image::PixelFormat::p010:
        return true;
    default:
        return false;
    }
}

bool VideoCompositor::supportsWideColorSourceFrames() const { return state_->mode != Mode::sdr; }

bool VideoCompositor::supportsHDRSourceFrames() const { return state_->mode != Mode::sdr; }

void VideoCompositor::startVideoCompositionRequest(std::shared_ptr<av::AsynchronousVideoCompositionRequest> request)
{
    std::uint64_t generation = 0, number = 0;
    {
        std::lock_guard guard(state_->lock);
        generation = state_->generation;
        number = ++state_->requestsStarted;
    }
    // The finishing queue outlives the render queue (members are destroyed
    // in reverse), so the render queue's jobs may hold it by address.
    queue_->async([state = state_, finishing = finishing_.get(), generation, number, request = std::move(request)] {
        {
            // Frame N + 1 is built while the device draws frame N, but no
            // further ahead; a request's turn comes once there is room.
            std::unique_lock guard(state->flightLock);
            state->flightChanged.wait(guard,
                                      [&] { return state->closing || state->inFlight < State::framesInFlight; });
            ++state->inFlight;
        }
        std::function<void()> finish;
        if (state->currentGeneration() != generation) {
            finish = [request] { request->finishCancelledRequest(); };
        } else {
            // Cancelled while it is drawn (the preview was sent elsewhere),
            // a frame stops reading its photos and is given back cancelled:
            // what it drew without them is not the frame.
            const InterruptionScope scope([&] { return state->currentGeneration() == generation; });
            finish = state->render(request);
            if (scope.interrupted()) finish = [request] { request->finishCancelledRequest(); };
        }
        state->requestWasBuilt(number);
        // Every request finishes on the one finishing queue, cancelled ones
        // too, so that they finish in the order they were started.
        finishing->async([state, finish = std::move(finish)] {
            finish();
            {
                std::lock_guard guard(state->flightLock);
                --state->inFlight;
            }
            state->flightChanged.notify_all();
        });
    });
}

void VideoCompositor::anticipateInstruction(const std::shared_ptr<const av::VideoCompositionInstruction>& instruction)
{
    auto render = std::dynamic_pointer_cast<const RenderInstruction>(instruction);
    if (!render) return;
    auto still = [](const RenderLayer& layer) { return std::holds_alternative<RenderLayer::ImageSource>(layer.source); };
    const bool stills = std::any_of(render->layers().begin(), render->layers().end(), still)
        || std::any_of(render->overlays().begin(), render->overlays().end(),
                       [&](const auto& entry) { return still(entry.second); });
    if (!stills) return;
    {
        std::lock_guard guard(state_->lock);
        auto& announced = state_->announced;
        if (std::find(announced.begin(), announced.end(), render.get()) != announced.end()) return;
        announced.push_back(render.get());
        if (announced.size() > State::kAnnouncedKept) announced.pop_front();
        // Spans announced further back than a few are due by now, and
        // drawn by their own frames.
        state_->ahead.push_back(State::Ahead{std::move(render), state_->requestsStarted});
        if (state_->ahead.size() > State::kAheadAtMost) state_->ahead.pop_front();
        if (state_->readingAhead) return;
        state_->readingAhead = true;
    }
    // On a queue of its own at the priority of playback, not the utility
    // pool's: on a busy machine, work that gives way to everything else
    // came too late for the frame it was for.
    readingAhead_->async([state = state_] { state->readAhead(); });
}

void VideoCompositor::cancelAllPendingVideoCompositionRequests()
{
    {
        std::lock_guard guard(state_->lock);
        ++state_->generation;
        // What was announced for the old position is no longer coming; the
        // new position announces its own.
        state_->ahead.clear();
        state_->announced.clear();
    }
    state_->requestBuilt.notify_all();
}

void VideoCompositor::useCompositor(av::MutableVideoComposition& composition, Mode mode)
{
    if (mode == Mode::hdr) {
        composition.customVideoCompositorFactory = [] { return std::make_shared<HDRVideoCompositor>(); };
        composition.colorPrimaries = image::ColorPrimaries::bt2020;
        composition.colorTransferFunction = image::TransferFunction::hlg;
        composition.colorYCbCrMatrix = image::YCbCrMatrix::bt2020;
        return;
    }
    if (mode == Mode::sdr)
        composition.customVideoCompositorFactory = [] { return std::make_shared<VideoCompositor>(); };
    else
        composition.customVideoCompositorFactory = [] { return std::make_shared<ToneMappingVideoCompositor>(); };
    composition.colorPrimaries.reset();
    composition.colorTransferFunction.reset();
    composition.colorYCbCrMatrix.reset();
}

std::shared_ptr<const av::MutableVideoComposition>
VideoCompositor::standardRange(const std::shared_ptr<const av::MutableVideoComposition>& composition)
{
    if (!composition || !rollsOff(*composition)) return composition;
    auto toneMapped = std::make_shared<av::MutableVideoComposition>(*composition);
    useCompositor(*toneMapped, Mode::toneMapped);
    return toneMapped;
}

bool VideoCompositor::rollsOff(const av::MutableVideoComposition& composition)
{
    return composition.colorTransferFunction == image::TransferFunction::hlg;
}

const image::ImageContext& VideoCompositor::sharedContext()
{
    return sharedImageContext();
}

image::Image VideoCompositor::toneMap(const image::Image& image)
{
    if (auto out = rollOffKernel.apply(image.extent(), {image, float(image::color::rollOffKnee)})) return *out;
    return image;
}

double VideoCompositor::drawingScale(const Size& canvas, int width, int height)
{
    if (!(canvas.width > 0) || !(canvas.height > 0) || width <= 0 || height <= 0) return 1;
    const double sx = double(width) / canvas.width, sy = double(height) / canvas.height;
    // Only a reduction of the canvas's shape (within a pixel's rounding)
    // is drawn smaller; any other buffer gets the full drawing resampled.
    if (sx >= 1 || sy >= 1) return 1;
    const double drawnHeight = canvas.height * sx;
    if (std::abs(drawnHeight - double(height)) > 1) return 1;
    return sx;
}

image::Image VideoCompositor::drawnFrame(const RenderInstruction& instruction, const Time& compositionTime,
                                        const std::function<image::PixelBuffer(std::int32_t)>& source, int width,
                                        int height, bool standardRange)
{
    const RenderScene& scene = instruction.scene();
    const std::int64_t frame = timelineFrame(instruction, compositionTime);
    const Size canvas = scene.canvasSize();
    // A preview may ask for fewer pixels than the canvas has: the frame is
    // then drawn at that size, every layer sized for it, rather than drawn
    // whole and reduced at the end.
    const double scale = drawingScale(canvas, width, height);
    image::Image picture;
    {
        const image::RenderHeadroomScope headroom(standardRange ? 1.0 : 2.0);
        const std::vector<ActiveLayer> active = scene.layers().activeLayers(frame);
        const FrameRenderer::SourceFrames previous = FrameRenderer::previousSource(instruction, source);
        picture = FrameRenderer::render(instruction, frame, active, source, previous, scale);
    }
    // What is left between the drawn size and the buffer's (rounding, or
    // a buffer of another shape or a larger one) is a plain resampling.
    const double sx = double(width) / (canvas.width * scale);
    const double sy = double(height) / (canvas.height * scale);
    if (sx != 1 || sy != 1) picture = picture.transformed(AffineTransform::scale(sx, sy));
    return picture;
}

std::int64_t VideoCompositor::timelineFrame(const RenderInstruction& instruction, const Time& compositionTime)
{
    const std::int64_t rate = instruction.scene().frameRate();
    const TimeRange span = instruction.timeRange();
    const std::int64_t startFrame = roundedFrames(span.start, rate);
    const std::int64_t endFrame = roundedFrames(span.end(), rate);
    const std::int64_t frame = Timecode::frameIndex(compositionTime, rate);
    // The upper limit first: a span that ends at or before its start draws its start.
    return std::max(std::min(frame, endFrame - 1), startFrame);
}

image::PixelBuffer VideoCompositor::State::mixedOutput(const RenderInstruction& instruction, std::int64_t frame,
                                                      av::AsynchronousVideoCompositionRequest& request) const
{
    const av::VideoCompositionRenderContext& context = request.renderContext();
    const Size canvas = instruction.scene().canvasSize();
    const auto space = mode == Mode::hdr ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB;
    if (mode == Mode::toneMapped || !instruction.transition() || !MixedFrame::drawsInto(context.format, space)
        || double(context.width) != canvas.width || double(context.height) != canvas.height)
        return {};
    const std::vector<ActiveLayer> active = instruction.scene().layers().activeLayers(frame);
    const FrameRenderer::SourceFrames source = [&request](std::int32_t track) {
        return request.sourceFrameByTrackID(track);
    };
    const auto mixed = MixedFrame::of(instruction, frame, active, source, mode == Mode::sdr);
    if (!mixed) return {};
    image::PixelBuffer output = context.newPixelBuffer();
    if (!output || !mixed->render(output, space, sharedContext())) return {};
    return output;
}

std::function<void()>
VideoCompositor::State::render(const std::shared_ptr<av::AsynchronousVideoCompositionRequest>& pending) const
{
    av::AsynchronousVideoCompositionRequest& request = *pending;
    const auto instruction = std::dynamic_pointer_cast<const RenderInstruction>(request.videoCompositionInstruction());
    if (!instruction) return [pending] { pending->finishWithError(drawFailure); };

    const RenderScene& scene = instruction->scene();
    const std::int64_t frame = timelineFrame(*instruction, request.compositionTime());
    // The ways tried below reduce the clips they show, each as the next
    // would: a clip is reduced once, whichever way makes the frame.
    const av::ReductionScope reductions;

    // One HDR clip filling a standard-range frame, and nothing else, two
    // clips joined by a dissolve, a fade, a wipe or a slide, or one clip or
    // such a join under titles, overlays and a bloom: made on the CPU,
    // straight into the output's 4:2:0. (Tone-mapped, an HDR project's
    // frame of one HDR clip alone is what a standard-range project makes of
    // it: the same decoding, roll-off, clamp and sRGB coding.)
    if (mode != Mode::hdr) {
        const av::VideoCompositionRenderContext& context = request.renderContext();
        const std::vector<ActiveLayer> active = scene.layers().activeLayers(frame);
        if (scene.backgroundIsBlack() && showsOnlyBackground(*instruction, active))
            if (image::PixelBuffer black = blackFrame(context))
                return [pending, mode = mode, black = std::move(black)]() mutable { finish(*pending, mode, std::move(black)); };
        const FrameRenderer::SourceFrames source = [&request](std::int32_t track) {
            return request.sourceFrameByTrackID(track);
        };
        if (image::PixelBuffer plain =
                PlainFrame::made(*instruction, active, source, context.width, context.height, context.format))
            return [pending, mode = mode, plain = std::move(plain)]() mutable { finish(*pending, mode, std::move(plain)); };
        if (mode == Mode::sdr) {
            if (image::PixelBuffer joined = JoinedFrame::made(*instruction, frame, active, source, context.width,
                                                              context.height, context.format))
                return [pending, mode = mode, joined = std::move(joined)]() mutable {
                    finish(*pending, mode, std::move(joined));
                };
            // The layers' pieces are drawn while the previous frame finishes;
            // this one finishes while the next is built.
            if (LayeredFrame::Finish layered = LayeredFrame::started(*instruction, frame, active, source, context.width,
                                                                     context.height, context.format))
                return [pending, mode = mode, layered = std::move(layered)] {
                    image::PixelBuffer made = layered();
                    if (!made) return pending->finishWithError(renderFailure);
                    finish(*pending, mode, std::move(made));
                };
        }
    }
    // Two clips mixed and nothing else (a dissolve, when exporting HDR) go
    // straight into the output's planes.
    if (image::PixelBuffer mixed = mixedOutput(*instruction, frame, request))
        return [pending, mode = mode, mixed = std::move(mixed)]() mutable { finish(*pending, mode, std::move(mixed)); };

    image::Image picture;
    image::PixelBuffer output;
    image::PendingRender drawing;
    {
        const av::VideoCompositionRenderContext& context = request.renderContext();

        // Sub-renders made while building the frame share their drawn nodes
        // with the frame's own render.
        image::ImageContext::FrameScope memo;
        const FrameRenderer::SourceFrames source = [&request](std::int32_t track) {
            return request.sourceFrameByTrackID(track);
        };
        picture = drawnFrame(*instruction, request.compositionTime(), source, context.width, context.height,
                             mode == Mode::sdr);
        if (mode == Mode::toneMapped) picture = toneMap(picture);
        const Rect bounds{0, 0, double(context.width), double(context.height)};
        // Nothing reads what the frame's own render draws: its last kernel
        // may draw the output itself, sparing a full-frame pass.
        memo.seal();
        const auto space = mode == Mode::hdr ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB;
        if (auto same = image::ImageContext::unchangedSource(picture, bounds, context.format, space)) {
            // A plain cut shows its source frame as decoded: drawing it again
            // would give the same codes back, at the cost of a GPU round trip.
            output = std::move(*same);
        } else {
            output = outputBuffer(context);
            if (!output) return [pending] { pending->finishWithError(drawFailure); };
            auto started = sharedContext().start(picture, bounds, output, space);
            if (!started.ok())
                return [pending, failure = renderFailureOf(started.error())] { pending->finishWithError(failure); };
            drawing = std::move(started.value());
            output = image::PixelBuffer(); // the device's until drawing.wait()
        }
    }
    return [pending, mode = mode, output = std::move(output), drawing = std::move(drawing)]() mutable {
        if (!output) {
            auto drawn = drawing.wait();
            // A frame that could not be drawn is an error, never a buffer of
            // whatever the pool left in it.
            if (!drawn.ok()) return pending->finishWithError(renderFailureOf(drawn.error()));
            output = std::move(drawn.value());
        }
        finish(*pending, mode, std::move(output));
    };
}

void VideoCompositor::State::finish(av::AsynchronousVideoCompositionRequest& request, Mode mode,
                                    image::PixelBuffer output)
{
    image::ColorTags tags = output.tags();
    if (mode == Mode::hdr) {
        tags.primaries = image::ColorPrimaries::bt2020;
        tags.transfer = image::TransferFunction::hlg;
        tags.matrix = image::YCbCrMatrix::bt2020;
    } else if (mode == Mode::toneMapped) {
        tags.primaries = image::ColorPrimaries::bt709;
        tags.transfer = image::TransferFunction::bt709;
        tags.matrix = image::YCbCrMatrix::bt709;
    }
    if (image::isYCbCr(output.format())) {
        // What the image context wrote: limited range, BT.2020 for HLG and
        // BT.709 otherwise.
        tags.matrix = mode == Mode::hdr ? image::YCbCrMatrix::bt2020 : image::YCbCrMatrix::bt709;
        tags.range = image::ColorRange::limited;
    }
    output.setTags(tags);
    request.finishWithComposedVideoFrame(std::move(output));
    foundation::NotificationCenter::defaultCenter().post(didFinishFrame, nullptr);
}

} // namespace ravelmoss
