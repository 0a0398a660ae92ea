/*
 * Renders a small two-track composition through VideoCompositionRenderer with a probe compositor
 * whose output colour records what it was handed. Scene builds the composition, the instructions
 * and a factory that hands out its one compositor, so a test can steer the very object the
 * renderer calls. A request goes from the renderer to the probe's queue, where source luma becomes
 * a frame index and is written into the picture; the test then reads the centre pixel. A gate and
 * a generation counter, shared between the test thread and that queue, let requests pile up and be
 * cancelled before they are drawn.
 */
#include "platform/av/VideoCompositionRenderer.h"

#include "base/testing/Deadline.h"
#include "platform/av/AssetReader.h"
#include "platform/av/tests/MediaFixture.h"
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

namespace videoCompositionTests {

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;

namespace {

// Returns the range and track list it was built with, unchanged. The tag rides along until the
// compositor gets it back by a dynamic_cast; a negative tag makes the compositor fail the request.
class SpanInstruction : public VideoCompositionInstruction {
public:
    SpanInstruction(TimeRange range, std::optional<std::vector<std::int32_t>> tracks, int tag)
        : range_(range), tracks_(std::move(tracks)), tag(tag) {}
    TimeRange timeRange() const override { return range_; }
    std::optional<std::vector<std::int32_t>> requiredSourceTrackIDs() const override { return tracks_; }

private:
    TimeRange range_;
    std::optional<std::vector<std::int32_t>> tracks_;

public:
    const int tag;
};

// Averages plane 0 over the middle half of the rows and the right half of the columns, less the
// last two. For a 64×36 picture that is rows 9 to 26 and columns 32 to 61, so 18 × 30 = 540
// samples, which is what the divisor gives for an even width. Samples are read as single bytes, so
// the plane must be 8-bit.
double lumaOf(const image::PixelBuffer& buffer)
{
    double sum = 0;
    for (int y = buffer.height() / 4; y < buffer.height() * 3 / 4; ++y)
        for (int x = buffer.width() / 2; x < buffer.width() - 2; ++x)
            sum += buffer.row(0, y)[x];
    return sum / ((buffer.height() * 3 / 4 - buffer.height() / 4) * (buffer.width() / 2 - 2));
}

// Draws on its own serial queue, as the movie's compositor does: blue = the
// frame index shown by track 1, green = by track 2 (255 when absent), red =
// the instruction's tag. Queued requests finish as cancelled after a
// cancel-all; a gate holds the queue so that tests can queue requests.
class ProbeCompositor : public VideoCompositing {
public:
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return image::PixelFormat::bgra8; }

    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        // Read when the request arrives, not when it is drawn: a cancel-all in between raises the
        // counter, and the comparison on the queue then fails.
        const int generation = generation_;
        queue_.async([this, request, generation] {
            {
                // Waiting here blocks the whole serial queue, so later requests stay queued behind
                // this one. The lock is dropped before drawing starts.
                std::unique_lock guard(gateLock_);
                ravelmoss::testing::waitUntil(gateWake_, guard, [&] { return open_; }, "the test to open the gate");
            }
            // Compared after the gate, so that a request already waiting there when the cancel
            // came is cancelled too: it holds 0 while the counter says 1.
            if (generation != generation_)
                return request->finishCancelledRequest();
            auto* instruction = dynamic_cast<const SpanInstruction*>(request->videoCompositionInstruction().get());
            // An instruction of another class casts to null and ends the same way as a negative
            // tag, with the error pair the failure test compares.
            if (!instruction || instruction->tag < 0)
                return request->finishWithError({"VideoCompositor", 1});
            image::PixelBuffer out = request->renderContext().newPixelBuffer();
            // Turns a track's picture back into its fixture index. A track without a picture gives
            // 255, far above the highest index the scene uses, 49.
            auto index = [&](std::int32_t track) {
                image::PixelBuffer source = request->sourceFrameByTrackID(track);
                return source ? std::uint8_t(fx::indexOfLuma(lumaOf(source))) : std::uint8_t(255);
            };
            const std::uint8_t pixel[4] = {index(1), index(2), std::uint8_t(instruction->tag), 255};
            // Every pixel gets the same four bytes, so it doesn't matter where a test samples the
            // picture.
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    std::copy(pixel, pixel + 4, out.row(0, y) + 4 * x);
            request->finishWithComposedVideoFrame(out);
        });
    }

    // Finishes nothing itself: each queued request notices the new generation when the queue
    // reaches it, so with the gate closed no cancelled request is reported until it opens.
    void cancelAllPendingVideoCompositionRequests() override { ++generation_; }

    void setGate(bool open)
    {
        {
            // The flag changes under the lock that the waiting side tests it with; otherwise the
            // wake-up could fall between its test and its wait and be lost.
            std::lock_guard guard(gateLock_);
            open_ = open;
        }
        gateWake_.notify_all();
    }

private:
    // Raised on the cancelling thread and read on the queue, hence atomic.
    std::atomic<int> generation_{0};
    std::mutex gateLock_;
    std::condition_variable gateWake_;
    bool open_ = true;
    // Declared last and so destroyed first, while the gate and the counter that its blocks reach
    // through `this` still exist.
    foundation::SerialQueue queue_{"VideoCompositor.render"};
};

// One second at 30 fps in four spans: frames 0 to 9 need track 1, 10 to 19 need both tracks, 20 to
// 24 name no track list, and 25 to 29 carry the failing tag.
struct Scene {
    std::shared_ptr<MutableComposition> composition = std::make_shared<MutableComposition>();
    std::shared_ptr<MutableVideoComposition> video = std::make_shared<MutableVideoComposition>();
    std::shared_ptr<ProbeCompositor> compositor = std::make_shared<ProbeCompositor>();

    Scene()
    {
        auto asset = *Asset::open(fx::library().path("r30"));
        const std::int32_t source = asset->tracks(MediaType::video).at(0)->trackID;
        // Track 1: frames 0..<20; track 2: frames 40..<50 from composition frame 10.
        EXPECT_TRUE(composition->addMutableTrack(MediaType::video, 1)->insertTimeRange({Time::zero(), Time(20, 30)}, asset, source, Time::zero()));
        // Source frame 40 lands on composition frame 10, so composition frame 19 shows source
        // frame 49. Neither track has media from frame 20 on.
        EXPECT_TRUE(composition->addMutableTrack(MediaType::video, 2)->insertTimeRange({Time(40, 30), Time(10, 30)}, asset, source, Time(10, 30)));
        video->renderWidth = 32;
        video->renderHeight = 18;
        video->frameDuration = Time(1, 30);
        video->instructions = {
            std::make_shared<SpanInstruction>(TimeRange{Time::zero(), Time(10, 30)}, std::vector<std::int32_t>{1}, 7),
            std::make_shared<SpanInstruction>(TimeRange{Time(10, 30), Time(10, 30)}, std::vector<std::int32_t>{1, 2}, 8),
            std::make_shared<SpanInstruction>(TimeRange{Time(20, 30), Time(5, 30)}, std::nullopt, 9),
            std::make_shared<SpanInstruction>(TimeRange{Time(25, 30), Time(5, 30)}, std::nullopt, -1),
        };
        // The factory captures a shared pointer of its own rather than `this`, so a copy of the
        // video composition doesn't depend on where the Scene lives.
        auto shared = compositor;
        video->customVideoCompositorFactory = [shared] { return shared; };
    }
};

// Points into the buffer, so the buffer must outlive it. At 32×18 this is row 9, byte 64.
const std::uint8_t* centre(const image::PixelBuffer& frame)
{
    return frame.row(0, frame.height() / 2) + 4 * (frame.width() / 2);
}

} // namespace

TEST(VideoCompositionRenderer, HandsTheCompositorTheInstructionAndTheFramesOfItsTracks)
{
    Scene scene;
    VideoCompositionRenderer renderer(scene.composition, scene.video);
    EXPECT_EQ(renderer.renderContext().width, 32);
    EXPECT_EQ(renderer.renderContext().format, image::PixelFormat::bgra8);
    // The frames sit on both sides of each span's edge. Frame 10, for example, must show 10 from
    // track 1, 40 from track 2 and tag 8, while frame 20 has tag 9 and no pictures.
    struct Case {
        int frame;
        int track1, track2, tag;
    } cases[] = {{0, 0, 255, 7}, {9, 9, 255, 7}, {10, 10, 40, 8}, {19, 19, 49, 8}, {20, 255, 255, 9}, {24, 255, 255, 9}};
    for (const Case& c : cases) {
        auto frame = renderer.renderFrame(Time(c.frame, 30));
        ASSERT_TRUE(frame) << c.frame;
        EXPECT_EQ(frame->width(), 32);
        EXPECT_EQ(frame->height(), 18);
        const std::uint8_t* pixel = centre(*frame);
        EXPECT_EQ(pixel[0], c.track1) << c.frame;
        EXPECT_EQ(pixel[1], c.track2) << c.frame;
        EXPECT_EQ(pixel[2], c.tag) << c.frame;
    }
}

TEST(VideoCompositionRenderer, OutputBuffersTakeTheWantedFormatOnlyWhenTheCompositorDrawsIt)
{
    // The probe compositor writes BGRA bytes by hand: asked for NV12, it
    // still gets BGRA buffers, and the reader converts what it hands back.
    Scene scene;
    struct Case {
        std::optional<image::PixelFormat> wanted;
        image::PixelFormat expected;
    } cases[] = {{std::nullopt, image::PixelFormat::bgra8},
                 {image::PixelFormat::bgra8, image::PixelFormat::bgra8},
                 {image::PixelFormat::nv12, image::PixelFormat::bgra8}};
    for (const Case& c : cases) {
        VideoCompositionRenderer renderer(scene.composition, scene.video, FrameSource::Use::playback, c.wanted);
        EXPECT_EQ(renderer.renderContext().format, c.expected);
    }

    auto reader = AssetReader::make(scene.composition);
    reader->setTimeRange({Time::zero(), Time(2, 30)});
    auto output = reader->addOutput(AssetReaderOutput::videoComposition(scene.composition, scene.video,
                                                                        image::PixelFormat::nv12));
    ASSERT_TRUE(output);
    ASSERT_TRUE(reader->startReading());
    auto frame = (*output)->copyNextVideoFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->buffer.format(), image::PixelFormat::nv12);
}

TEST(VideoCompositionRenderer, ReportsMissingInstructionsCompositorsAndCompositorErrors)
{
    Scene scene;
    VideoCompositionRenderer renderer(scene.composition, scene.video);
    // Frame 26 lies in the span tagged -1; the compositor's own domain and code must come through
    // inside the renderer's error.
    auto failed = renderer.renderFrame(Time(26, 30));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (VideoRenderFailure{VideoRenderError::compositorFailed, {"VideoCompositor", 1}}));
    auto outside = renderer.renderFrame(Time(31, 30));
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().error, VideoRenderError::noInstruction);

    // A copy, so that the scene keeps its factory. Time zero still has an instruction, which
    // leaves the absent compositor as the cause of the failure.
    auto bare = std::make_shared<MutableVideoComposition>(*scene.video);
    bare->customVideoCompositorFactory = nullptr;
    VideoCompositionRenderer without(scene.composition, bare);
    EXPECT_EQ(without.renderFrame(Time::zero()).error().error, VideoRenderError::noCompositor);
}

TEST(VideoCompositionRenderer, CancelAllFinishesQueuedRequestsAsCancelled)
{
    Scene scene;
    VideoCompositionRenderer renderer(scene.composition, scene.video);
    // Closed before the first request, so that none can be drawn ahead of the cancel.
    scene.compositor->setGate(false);
    std::mutex lock;
    std::condition_variable wake;
    std::vector<VideoRenderError> outcomes;
    int composed = 0;
    for (int n = 0; n < 3; ++n) {
        renderer.render(Time(n, 30), [&](Result<image::PixelBuffer, VideoRenderFailure> result) {
            // The callback may run on the compositor's queue while this thread looks at the
            // counts.
            std::lock_guard guard(lock);
            if (result)
                ++composed;
            else
                outcomes.push_back(result.error().error);
            wake.notify_all();
        });
    }
    renderer.cancelAll();
    scene.compositor->setGate(true);
    std::unique_lock guard(lock);
    // Successes are counted along with failures, so a request drawn by mistake fails the checks
    // below instead of running into the deadline.
    ravelmoss::testing::waitUntil(wake, guard, [&] { return outcomes.size() + std::size_t(composed) == 3; },
                                  "the three requests to finish");
    EXPECT_EQ(composed, 0);
    EXPECT_EQ(outcomes, std::vector<VideoRenderError>(3, VideoRenderError::cancelled));
    guard.unlock();
    // Requests after the cancel draw normally.
    EXPECT_TRUE(renderer.renderFrame(Time(3, 30)));
}

TEST(AsynchronousVideoCompositionRequest, FinishesOnceAndADroppedRequestEndsCancelled)
{
    int calls = 0;
    AsynchronousVideoCompositionRequest::Outcome last{};
    {
        // The inner scope ends the request's life before the counts are checked. The first finish
        // wins: the later cancel and the destructor must both stay silent.
        AsynchronousVideoCompositionRequest request(nullptr, Time::zero(), {}, {}, [&](auto result) {
            ++calls;
            last = result.outcome;
        });
        request.finishWithError({"VideoCompositor", 1});
        request.finishCancelledRequest();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, AsynchronousVideoCompositionRequest::Outcome::failed);
    {
        // Nobody finishes this one, so its destructor has to report, as cancelled.
        AsynchronousVideoCompositionRequest dropped(nullptr, Time::zero(), {}, {}, [&](auto result) {
            ++calls;
            last = result.outcome;
        });
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(last, AsynchronousVideoCompositionRequest::Outcome::cancelled);
}

} // namespace videoCompositionTests
