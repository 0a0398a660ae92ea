#include "platform/av/Player.h"

#include "platform/av/AudioMixRenderer.h"
#include "platform/av/TimeStretch.h"
#include "platform/av/VideoCompositionRenderer.h"
#include "platform/av/internal/AudioOutput.h"
#include "platform/av/internal/PixelConverter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

#include <QImage>
#include <QTimer>
#include <QtCore/qfloat16.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace ravelmoss::av {

const std::string PlayerItem::didPlayToEndTime = "PlayerItem.didPlayToEndTime";

namespace {

constexpr int kChannels = 2;
// Times the player reports while playing: microseconds are finer than any
// frame and keep the frame of a time exact at every common rate.
constexpr std::int32_t kClockTimescale = 1'000'000;
// The presentation timer: often enough that a 60 fps frame is shown within
// a few milliseconds of its time.
constexpr auto kTickInterval = std::chrono::milliseconds(4);
// Play waits for this many frames drawn ahead (a fifth of a second at 30
// fps), fewer when the queue is shorter: enough that the first ones are not
// late, few enough that play answers at once. It waits no longer than the
// limit: a compositor that is stuck or very slow must not keep time from
// starting.
constexpr int kPrerollFrames = 6;
// Drawn frames waiting to be shown take at most about this much memory:
// large frames draw slower than real time for lack of throughput, which a
// longer queue does not mend, and only cost memory traffic; small ones
// profit from the slack. Never fewer than this many frames ahead, though.
constexpr std::int64_t kQueueBytes = std::int64_t(32) << 20;
constexpr int kFewestFramesAhead = 4;
constexpr auto kPrerollLimit = std::chrono::milliseconds(500);
// Draw times remembered to judge the compositor's pace by, and those a pace
// not yet known is learnt from.
constexpr std::size_t kDrawTimesKept = 5;
constexpr int kArrivalsToLearnPace = int(kDrawTimesKept) / 2 + 1;
// Frames asked for at once: enough that the next frame's sources are
// decoded and its recipe built while the one before is drawn, which keeps a
// machine of few cores busy. More would only wait behind the others: they
// add nothing to the pace, and should drawing slow down (a heavier stretch
// of the movie) they would all come back later than they were aimed. From a
// compositor slower than real time, one fewer: each frame it is asked for is
// aimed further ahead the more wait before it.
constexpr int kFramesInFlight = 3;
constexpr int kSlowFramesInFlight = 2;
// A frame is aimed at the frame slot it can still be shown in when it comes
// back a quarter later than the compositor's pace says (a heavier stretch of the movie, the machine busy elsewhere), plus
// this much for the hand-over to the screen.
constexpr double kAimSlack = 0.010;
// A drawn frame is shown while the clock is in its slot or the one after it
// (and this much slack), unless a newer one is due: later, the picture
// would be seen behind the sound. The slot after its own, because a frame
// drawn slower than real time that came back just after its slot, dropped,
// left the frame before it on screen, further behind the sound still, until
// the next one was drawn: over a stretch that grows heavier faster than its
// pace can be told (a join whose blur widens), frame after frame, the
// picture held for the time of two or three of them.
constexpr int kLateSlots = 2;
constexpr double kLateSlack = 0.002;
// The longest a frame should stay on screen while playing. A stretch whose
// frames the compositor gives back slower than half of it (the picture
// holds up to two of them: one drawn while the next waits its turn) is
// drawn at half the preview's size each way, a quarter of its pixels, for
// the rest of the stretch; the viewer enlarges it. Paused, or in the next
// stretch, frames are drawn at full size again.
constexpr double kLongestHold = 0.2;

std::int64_t frameIndex(double seconds, double frameDuration)
{
    return std::int64_t(std::floor(seconds / frameDuration + 1e-6));
}

// Threads of the conversion of a Y′CbCr frame for display: slices of one
// picture side by side, so that a frame handed through undrawn is ready soon.
constexpr int kConversionThreads = 4;
// A Y′CbCr frame's chroma is spread over its pixels as a drawn frame's
// texture reads spread it, so that a frame looks the same whether it was
// made in Y′CbCr or drawn in RGB: bilinearly, without the bicubic filter's
// overshoot beside a coloured edge (a title's box, a border).
constexpr auto kDisplayFilter = pixels::PixelConverter::Filter::bilinear;

// The picture as it stands, without a copy: the image keeps the buffer alive.
QImage wrap(const image::PixelBuffer& buffer)
{
    auto* kept = new image::PixelBuffer(buffer);
    return QImage(
        buffer.data(0), buffer.width(), buffer.height(), qsizetype(buffer.stride(0)), QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<image::PixelBuffer*>(info); }, kept);
}

// What a widget can paint: 8-bit premultiplied ARGB. The compositor draws
// BGRA (the same bytes, shown as they are) or Y′CbCr (converted with its own
// matrix), and half-float RGBA for HLG, whose values are already signal
// values and are only clamped.
QImage toImage(const image::PixelBuffer& buffer, pixels::PixelConverter& converter)
{
    if (!buffer)
        return {};
    const int w = buffer.width(), h = buffer.height();
    if (image::isYCbCr(buffer.format())) {
        const image::YCbCrMatrix matrix = buffer.tags().matrix != image::YCbCrMatrix::unspecified
                                              ? buffer.tags().matrix
                                              : image::YCbCrMatrix::bt709;
        image::PixelBuffer converted = converter.convert(buffer, image::PixelFormat::bgra8, matrix);
        return converted && converted.stride(0) > 0 ? wrap(converted) : QImage();
    }
    if (buffer.format() == image::PixelFormat::bgra8 && buffer.stride(0) > 0 && buffer.stride(0) % 4 == 0)
        return wrap(buffer);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    switch (buffer.format()) {
    case image::PixelFormat::bgra8:
        for (int y = 0; y < h; ++y)
            std::memcpy(out.scanLine(y), buffer.row(0, y), std::size_t(w) * 4);
        return out;
    case image::PixelFormat::rgba8:
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* in = buffer.row(0, y);
            std::uint8_t* o = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                o[4 * x + 0] = in[4 * x + 2];
                o[4 * x + 1] = in[4 * x + 1];
                o[4 * x + 2] = in[4 * x + 0];
                o[4 * x + 3] = in[4 * x + 3];
            }
        }
        return out;
    case image::PixelFormat::rgbaHalf:
    case image::PixelFormat::rgbaFloat: {
        const bool half = buffer.format() == image::PixelFormat::rgbaHalf;
        auto code = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* in = buffer.row(0, y);
            std::uint8_t* o = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                float c[4];
                for (int k = 0; k < 4; ++k)
                    c[k] = half ? float(reinterpret_cast<const qfloat16*>(in)[4 * x + k])
                                : reinterpret_cast<const float*>(in)[4 * x + k];
                o[4 * x + 0] = code(c[2]);
                o[4 * x + 1] = code(c[1]);
                o[4 * x + 2] = code(c[0]);
                o[4 * x + 3] = code(c[3]);
            }
        }
        return out;
    }
    default:
        return {};
    }
}

// Where drawn frames become images, beside the compositor's queue so that
// neither waits for the other. One converter, used only on the queue.
struct Display {
    foundation::SerialQueue queue{"Player.display"};
    pixels::PixelConverter converter{kConversionThreads, kDisplayFilter};
};

} // namespace

// What the player's threads share, under `lock`.
struct Player::State {
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    std::unique_ptr<AudioOutput> output;
    int maximumFramesAhead = 12; // the player's option
    int framesAhead = 12;        // for the current render size

    // The item's content as the threads see it.
    bool hasItem = false;
    std::shared_ptr<const MutableComposition> composition;
    std::shared_ptr<const MutableVideoComposition> videoComposition;
    std::optional<image::PixelFormat> preferredPixelFormat;
    std::uint64_t videoVersion = 0;
    // The decoders and decoded frames of every composition the item draws:
    // kept from one composition to the next (video loop only, and the
    // counts).
    const std::shared_ptr<FrameSource> frames = std::make_shared<FrameSource>(FrameSource::Use::playback);
    std::vector<AudioMixTrack> mixTracks;
    AudioMix mix;
    std::shared_ptr<const PlayerItem::AudioTap> tap;
    std::uint64_t audioVersion = 0;
    double duration = 0;
    double frameDuration = 1.0 / 30;
    Time frameDurationTime = Time(1, 30);

    // The clock: the media time at an instant of the output's clock, and
    // the rate since then. A seek, a new rate or a new item moves it on.
    double rate = 0;
    Time anchorTime = Time::zero();
    double anchorPlayed = 0;
    std::uint64_t clockGeneration = 0;
    bool muted = false;
    // Play has started and waits for its first frames; time stands still
    // and no sound is played until they are drawn or the limit has passed.
    bool prerolling = false;
    std::chrono::steady_clock::time_point prerollLimit;

    // Frames drawn ahead, oldest first, and the next one to draw.
    struct Frame {
        double time = 0;
        QImage image;
        Player::ImageSource source;
    };
    std::deque<Frame> queue;
    int inFlight = 0;
    std::int64_t nextFrame = 0;
    std::uint64_t videoGeneration = 0;
    // How long the compositor took over its last frames, in media seconds
    // while time ran: from when a frame was asked for, or the one before it
    // came back, to when it came back. The compositor draws one frame at a
    // time, so a frame asked for now comes back after those in flight.
    std::deque<double> drawTimes;
    double lastArrival = 0;
    // Arrivals still to come before the pace measured is trusted; none:
    // trusted.
    int arrivalsToLearnPace = 0;
    // The span of the movie whose frames the pace is measured on: the
    // compositor's pace is that of what it draws, and one span's says
    // nothing of the next one's (a join after a cut may cost many times as
    // much a frame). Only compared, never followed.
    const VideoCompositionInstruction* pacedSpan = nullptr;
    // Whether the paced span's frames are drawn cheaper, at half size
    // (kLongestHold).
    bool cheaper = false;
    // The size frames are drawn at while cheaper: half the preview's each
    // way, of its shape, even both ways. None when the preview's size is
    // not known.
    std::optional<std::pair<int, int>> cheaperSize() const
    {
        if (!videoComposition)
            return std::nullopt;
        return Player::cheaperSize(videoComposition->renderWidth, videoComposition->renderHeight);
    }
    // How long a frame of each span takes to draw at full size, as measured
    // ahead of play, and the video composition the spans are of (kept, so
    // that no span of another can be found at the same address).
    std::shared_ptr<const MutableVideoComposition> expectedFor;
    std::map<const VideoCompositionInstruction*, double> expectedDrawTimes;
    // Times measured for another video composition than the item's are of
    // no more use.
    void forgetExpectedDrawTimes()
    {
        if (expectedFor == videoComposition)
            return;
        expectedFor.reset();
        expectedDrawTimes.clear();
    }
    // Whether frames of `span` are drawn cheaper from its first: they were
    // measured slower than a quarter of the longest hold, which on a busy
    // machine, with the sources decoded beside them, comes to half of it:
    // slow, by the rule frameArrived judges by, after two frames held.
    bool expectedSlow(const VideoCompositionInstruction* span) const
    {
        const auto found = span ? expectedDrawTimes.find(span) : expectedDrawTimes.end();
        return found != expectedDrawTimes.end() && found->second > kLongestHold / 4 && cheaperSize();
    }

    struct Seek {
        Time time;
        std::uint64_t id = 0;
    };
    std::optional<Seek> seek;
    // The renderer drawing a seek's frame, while it does: the one thing a
    // seek waits for that another thread may cut short.
    VideoCompositionRenderer* drawingSeek = nullptr;
    Statistics statistics;

    // Tells the main thread of a source file that couldn't be read, once per
    // item and file: pictures and sound fail on it many times a second.
    // Set before the threads start; called without the lock held.
    std::function<void(const std::string&)> tellUnreadable;
    std::set<std::string> toldUnreadable;
    // The item's files that its maker makes again when they can't be read.
    std::set<std::string> replaceable;
    // Returns whether the file is one of those.
    bool unreadableSource(const std::string& path)
    {
        bool tell = false, replaced = false;
        {
            std::lock_guard guard(lock);
            tell = !path.empty() && toldUnreadable.insert(path).second;
            replaced = replaceable.contains(path);
        }
        if (tell)
            tellUnreadable(path);
        return replaced;
    }

    double clock() const
    {
        if (rate == 0 || prerolling)
            return anchorTime.seconds();
        const double t = anchorTime.seconds() + (output->playedSeconds() - anchorPlayed) * rate;
        return std::clamp(t, 0.0, duration);
    }
    Time clockTime() const
    {
        return rate == 0 || prerolling ? anchorTime : Time::fromSeconds(clock(), kClockTimescale);
    }
    void reanchor(const Time& time)
    {
        anchorTime = time;
        anchorPlayed = output->playedSeconds();
        ++clockGeneration;
        lastArrival = anchorTime.seconds();
    }
    void sizeQueue()
    {
        framesAhead = maximumFramesAhead;
        if (videoComposition && videoComposition->renderWidth > 0 && videoComposition->renderHeight > 0) {
            const std::int64_t bytes = std::int64_t(videoComposition->renderWidth) * videoComposition->renderHeight * 4;
            framesAhead = int(std::clamp<std::int64_t>(kQueueBytes / bytes, std::min(kFewestFramesAhead, maximumFramesAhead),
                                                       maximumFramesAhead));
        }
    }
    // Frames drawn for another time or composition are of no more use.
    void flushVideo()
    {
        queue.clear();
        ++videoGeneration;
        cheaper = expectedSlow(pacedSpan);
        nextFrame = frameIndex(anchorTime.seconds(), frameDuration) + 1;
    }
    // The typical time of one frame: half the lower median of the last few
    // times taken two by two. Half the time of two frames, because a
    // compositor that draws one frame while it builds the next may give
    // them back in pairs, one soon after the other; their lower median, so
    // that a single stall (the machine busy elsewhere, a seek) is not taken
    // for the pace of every frame after it. With too few times for that,
    // the shortest.
    double drawTime() const
    {
        if (drawTimes.size() < 3)
            return drawTimes.empty() ? 0 : *std::min_element(drawTimes.begin(), drawTimes.end());
        std::vector<double> pairs;
        for (std::size_t i = 0; i + 1 < drawTimes.size(); ++i)
            pairs.push_back(drawTimes[i] + drawTimes[i + 1]);
        const auto lower = pairs.begin() + std::ptrdiff_t((pairs.size() - 1) / 2);
        std::nth_element(pairs.begin(), lower, pairs.end());
        return *lower / 2;
    }
    // The time a frame is aimed by: the typical time, or, while the
    // compositor is slower than real time, the last two frames' when they
    // took longer. Over a stretch that grows heavier by degrees (a join
    // whose blur widens) the typical time, made to overlook a single stall,
    // follows some frames behind, and frame after frame aimed by it came
    // back just after its slot, all its drawing lost, the picture held the
    // while. A frame aimed further than it needed waits for its time, which
    // costs nothing once the frames after it are aimed as far.
    double aimTime() const
    {
        const double typical = drawTime();
        if (typical <= frameDuration || drawTimes.size() < 2)
            return typical;
        return std::max(typical, (drawTimes.back() + drawTimes[drawTimes.size() - 2]) / 2);
    }
    // The frames asked for from now on lie in `span`. In another span than
    // the frames before them, their pace is learnt afresh: aimed by the
    // pace of a cut, the first frames of a join all came back after their
    // time, one after another, the picture held the while.
    void pace(const VideoCompositionInstruction* span)
    {
        if (span == pacedSpan)
            return;
        if (pacedSpan) {
            drawTimes.clear();
            arrivalsToLearnPace = kArrivalsToLearnPace;
        }
        pacedSpan = span;
        cheaper = expectedSlow(span);
    }
    void frameArrived(double askedAt, const VideoCompositionInstruction* span)
    {
        if (rate == 0 || prerolling)
            return;
        const double now = clock();
        if (span != pacedSpan) {
            lastArrival = now;
            return;
        }
        drawTimes.push_back(std::max(now - std::max(askedAt, lastArrival), 0.0));
        if (drawTimes.size() > kDrawTimesKept)
            drawTimes.pop_front();
        if (arrivalsToLearnPace > 0)
            --arrivalsToLearnPace;
        lastArrival = now;
        // Slow: a frame that took longer than the longest hold, or two in a
        // row longer than half of it. Decided by so few, as a join of a
        // second drawn at a third of a second a frame has but three of
        // them. Back at full size once frames drawn cheaper come faster
        // than a sixteenth of it, at which four times their pixels would be
        // drawn in under half of it still.
        const bool slow = drawTimes.back() > kLongestHold
                          || (drawTimes.size() >= 2
                              && std::min(drawTimes.back(), drawTimes[drawTimes.size() - 2]) > kLongestHold / 2);
        const bool fast = arrivalsToLearnPace == 0 && drawTimes.size() >= 3 && drawTime() < kLongestHold / 16;
        // Frames drawn at the other size are aimed by the times before
        // them until their own come.
        if (cheaper ? fast : slow && cheaperSize())
            cheaper = !cheaper;
    }
    // Whether the compositor draws slower than real time: then frames asked
    // for far ahead would only wait behind one another and come back late,
    // so only a few are asked for at a time, each the one on screen when it
    // comes back.
    bool slowerThanRealTime() const
    {
        return !prerolling && (drawTime() > frameDuration || arrivalsToLearnPace > 0);
    }
    bool wantsFrame() const
    {
        // While play waits, no more than it waits for: on a slow machine the
        // rest would come back after time has started, too late to be shown.
        const int ahead = prerolling ? std::min(framesAhead, kPrerollFrames) : framesAhead;
        return rate != 0 && inFlight + int(queue.size()) < ahead
               && inFlight < (slowerThanRealTime() ? kSlowFramesInFlight : kFramesInFlight)
               && double(nextFrame) * frameDuration < duration - 1e-9;
    }
    // Time starts from where it stands once the first frames ahead are drawn
    // (or every frame up to the end has been tried), or the wait has lasted
    // too long.
    void endPrerollIfReady(bool timedOut)
    {
        if (!prerolling)
            return;
        const bool drawn = int(queue.size()) >= std::min(framesAhead, kPrerollFrames)
                           || (!wantsFrame() && inFlight == 0);
        if (!timedOut && (seek || !drawn))
            return;
        // Fewer frames than asked for came back in all that time: the
        // compositor may be slower than real time. Until its pace is known,
        // no more frames are asked for ahead than a slow one is, lest they
        // all come back too late to be shown.
        if (!drawn)
            arrivalsToLearnPace = kArrivalsToLearnPace;
        prerolling = false;
        reanchor(anchorTime);
        changed.notify_all();
    }
};

namespace {

void videoLoop(const std::shared_ptr<Player::State>& s,
               const std::function<void(std::uint64_t, QImage, Player::ImageSource)>& seekRendered)
{
    std::unique_ptr<VideoCompositionRenderer> renderer;
    // The video composition the renderer draws, which each frame it draws
    // names as its source.
    std::shared_ptr<const MutableVideoComposition> drawing;
    std::uint64_t rendererVersion = ~std::uint64_t(0);
    // Set while a frame is rendered on this thread: whether it found a file
    // that its maker makes again unreadable. Such a frame is not shown, the
    // one before it stays, until the item made with the new file comes: a
    // black picture meanwhile would say the clip is missing.
    std::shared_ptr<std::atomic<bool>> awaitsReplacement;
    // Seeks convert on this thread, which waits for their frame anyway.
    pixels::PixelConverter seekConverter{kConversionThreads, kDisplayFilter};
    const auto display = std::make_shared<Display>();
    std::unique_lock lock(s->lock);
    for (;;) {
        s->changed.wait(lock, [&] {
            return s->stop || rendererVersion != s->videoVersion || s->seek || (renderer && s->wantsFrame());
        });
        if (s->stop)
            break;
        if (rendererVersion != s->videoVersion) {
            const std::uint64_t version = s->videoVersion;
            auto composition = s->composition;
            auto video = s->videoComposition;
            const auto wanted = s->preferredPixelFormat;
            lock.unlock();
            renderer.reset();
            drawing = video;
            if (composition && video) {
                // An edit made while paused draws the same frame again: the
                // sources it shows are already decoded, and only the drawing
                // is redone.
                s->frames->keepSourcesOf(*composition);
                renderer = std::make_unique<VideoCompositionRenderer>(composition, video, s->frames, wanted);
                renderer->setUnreadableSourceHandler(
                    [weak = std::weak_ptr(s), &awaitsReplacement](const std::string& path) {
                        if (auto state = weak.lock(); state && state->unreadableSource(path) && awaitsReplacement)
                            *awaitsReplacement = true;
                    });
                // Every frame becomes RGB here: a compositor asked for
                // Y′CbCr may as well draw RGB where drawing that is cheaper.
                renderer->setConsumerConvertsRGB(true);
            } else {
                s->frames->removeAll();
            }
            lock.lock();
            rendererVersion = version;
            continue;
        }
        if (s->seek) {
            const Player::State::Seek seek = *s->seek;
            s->seek.reset();
            s->drawingSeek = renderer.get();
            lock.unlock();
            QImage picture;
            if (renderer) {
                // Frames drawing ahead for the old position would only delay this one.
                renderer->cancelAll();
                awaitsReplacement = std::make_shared<std::atomic<bool>>(false);
                auto drawn = renderer->renderFrame(seek.time);
                if (drawn.ok() && !*awaitsReplacement)
                    picture = toImage(*drawn, seekConverter);
                awaitsReplacement.reset();
            }
            lock.lock();
            s->drawingSeek = nullptr;
            lock.unlock();
            seekRendered(seek.id, std::move(picture), Player::ImageSource{drawing, seek.time});
            lock.lock();
            continue;
        }
        // Drawing ahead while playing. A frame whose time will have passed
        // when it comes back is not drawn at all: skip to the one on screen
        // then, which is still worth showing for the rest of its time. The
        // compositor gives it back after the frames in flight, at its pace.
        // A frame is shown only if it comes back before the slot after its
        // own ends, so it is aimed at the slot that holds its latest likely
        // return: coming back early costs nothing (it waits for its time),
        // late all of its drawing is lost.
        std::int64_t frame = s->nextFrame;
        const VideoCompositionInstruction* span =
            drawing ? drawing->instructionAt(s->frameDurationTime.multiplied(frame)).get() : nullptr;
        s->pace(span);
        const double now = s->clock();
        const double ready = now + 1.25 * double(s->inFlight + 1) * s->aimTime() + kAimSlack;
        if (double(frame + 1) * s->frameDuration <= ready) {
            const std::int64_t next = frameIndex(ready, s->frameDuration);
            s->statistics.droppedFrames += next - frame;
            frame = next;
            // The frame aimed at may lie in the next span, paced and sized
            // as its own.
            span = drawing ? drawing->instructionAt(s->frameDurationTime.multiplied(frame)).get() : nullptr;
            s->pace(span);
            if (double(frame) * s->frameDuration >= s->duration - 1e-9) {
                s->nextFrame = frame;
                continue;
            }
        }
        s->nextFrame = frame + 1;
        ++s->inFlight;
        const auto size = s->cheaper ? s->cheaperSize() : std::nullopt;
        const std::uint64_t generation = s->videoGeneration;
        const Time time = s->frameDurationTime.multiplied(frame);
        const double seconds = time.seconds();
        lock.unlock();
        auto failed = awaitsReplacement = std::make_shared<std::atomic<bool>>(false);
        renderer->render(time, [s, display, generation, seconds, now, span, failed,
                                source = Player::ImageSource{drawing, time}](
                                   Result<image::PixelBuffer, VideoRenderFailure> drawn) {
            image::PixelBuffer buffer = drawn.ok() && !*failed ? *drawn : image::PixelBuffer();
            display->queue.async([s, display, generation, seconds, now, span, source, buffer = std::move(buffer)] {
                bool wanted = false;
                {
                    std::lock_guard guard(s->lock);
                    wanted = generation == s->videoGeneration;
                    if (wanted)
                        s->frameArrived(now, span);
                }
                QImage picture = wanted ? toImage(buffer, display->converter) : QImage();
                std::lock_guard guard(s->lock);
                --s->inFlight;
                if (generation == s->videoGeneration && !picture.isNull()) {
                    ++s->statistics.drawnFrames;
                    auto at = std::find_if(s->queue.begin(), s->queue.end(),
                                           [&](const Player::State::Frame& f) { return f.time > seconds; });
                    s->queue.insert(at, {seconds, std::move(picture), source});
                }
                s->endPrerollIfReady(false);
                s->changed.notify_all();
            });
        }, size);
        awaitsReplacement.reset();
        lock.lock();
    }
    lock.unlock();
    renderer.reset();
    // The decoders' frame threads end here, not on whichever thread lets go
    // of the state last.
    s->frames->removeAll();
}

void audioLoop(const std::shared_ptr<Player::State>& s)
{
    std::unique_ptr<AudioMixRenderer> mixer;
    std::uint64_t mixerVersion = ~std::uint64_t(0);
    std::uint64_t clockGeneration = ~std::uint64_t(0);
    std::unique_ptr<TimeStretch> stretch;
    std::vector<float> chunk, stretched;
    std::unique_lock lock(s->lock);
    for (;;) {
        s->changed.wait(lock, [&] { return s->stop || (s->hasItem && s->rate != 0 && !s->prerolling); });
        if (s->stop)
            break;
        if (mixerVersion != s->audioVersion) {
            const std::uint64_t version = s->audioVersion;
            auto tracks = s->mixTracks;
            auto mix = s->mix;
            lock.unlock();
            // A new mix goes on from where the old one had got to.
            const std::optional<std::int64_t> at = mixer ? std::optional(mixer->position()) : std::nullopt;
            mixer = std::make_unique<AudioMixRenderer>(std::move(tracks), std::move(mix), kChannels);
            mixer->hearUnreadableSourcesAsSilence();
            if (at)
                mixer->seek(*at);
            lock.lock();
            mixerVersion = version;
            continue;
        }
        if (clockGeneration != s->clockGeneration) {
            clockGeneration = s->clockGeneration;
            const std::int64_t start = audioFrame(s->anchorTime);
            const double rate = s->rate;
            s->output->flush();
            lock.unlock();
            mixer->seek(start);
            stretch = rate == 1 ? nullptr : std::make_unique<TimeStretch>(kChannels, 1.0 / rate);
            lock.lock();
            continue;
        }
        const std::int64_t room = s->output->room();
        if (room < 256) {
            s->changed.wait_for(lock, std::chrono::milliseconds(3));
            continue;
        }
        const std::int64_t n = std::min<std::int64_t>(room, 1024);
        const auto tap = s->tap;
        const bool muted = s->muted;
        lock.unlock();

        chunk.clear();
        auto render = [&](std::int64_t frames) {
            auto mixed = mixer->render(frames);
            // A track whose file can't be read is heard as silence.
            if (!mixer->failedPath().empty())
                s->unreadableSource(mixer->failedPath());
            if (mixed.ok())
                return std::move(mixed->samples);
            // A source that cannot be read is heard as silence.
            return std::vector<float>(std::size_t(frames) * kChannels, 0.0f);
        };
        if (!stretch) {
            chunk = render(n);
        } else {
            while (std::int64_t(chunk.size()) / kChannels < n) {
                const std::int64_t wanted = std::clamp<std::int64_t>(stretch->inputWanted(), 256, 4096);
                const auto input = render(wanted);
                stretch->push(input, false);
                stretch->pull(chunk, n - std::int64_t(chunk.size()) / kChannels);
            }
        }
        if (tap && *tap)
            (*tap)(chunk.data(), n, kChannels);
        if (muted)
            std::fill(chunk.begin(), chunk.end(), 0.0f);

        lock.lock();
        if (clockGeneration == s->clockGeneration)
            s->output->write(chunk.data(), n);
    }
}

} // namespace

// --- PlayerItem ---

PlayerItem::PlayerItem(std::shared_ptr<const MutableComposition> composition,
                       std::shared_ptr<const MutableVideoComposition> videoComposition, AudioMix audioMix,
                       std::vector<std::int32_t> audioTrackIDs)
    : composition_(std::move(composition)), videoComposition_(std::move(videoComposition)),
      audioMix_(std::move(audioMix)), audioTrackIDs_(std::move(audioTrackIDs))
{
}

PlayerItem::~PlayerItem() = default;

Time PlayerItem::duration() const
{
    return composition_ ? composition_->duration() : Time::zero();
}

void PlayerItem::setVideoComposition(std::shared_ptr<const MutableVideoComposition> videoComposition)
{
    videoComposition_ = std::move(videoComposition);
    if (player_)
        player_->itemVideoCompositionChanged(*this);
}

void PlayerItem::setAudioMix(AudioMix audioMix)
{
    audioMix_ = std::move(audioMix);
    if (player_)
        player_->itemAudioChanged(*this);
}

void PlayerItem::setAudioTap(AudioTap tap)
{
    audioTap_ = std::move(tap);
    if (player_)
        player_->itemAudioChanged(*this);
}

void PlayerItem::setReplaceableSources(std::set<std::string> paths)
{
    replaceableSources_ = std::move(paths);
}

void PlayerItem::cancelPendingSeeks()
{
    if (player_)
        player_->itemCancelledSeeks(*this);
}

// --- Player ---

struct Player::Impl {
    std::shared_ptr<State> state = std::make_shared<State>();
    std::thread video, audio;
    std::shared_ptr<PlayerItem> item;
    ActionAtItemEnd actionAtItemEnd = ActionAtItemEnd::pause;
    bool hasDevice = false;
    std::unique_ptr<QTimer> timer;
    QImage current;
    ImageSource currentSource;
    bool endPosted = false;

    struct Periodic {
        double interval = 0;
        std::function<void(Time)> observer;
        double lastFired = -1;
    };
    std::map<Token, Periodic> periodic;
    std::map<Token, std::function<void(double)>> rateObservers;
    std::map<Token, std::function<void(const QImage&)>> videoOutputs;
    std::map<Token, std::function<void(const std::string&)>> unreadableObservers;
    std::map<std::uint64_t, std::function<void(bool)>> seekCompletions;
    std::uint64_t nextSeekID = 0;
    Token nextToken = 1;
    // Jobs posted to the main queue find the player gone through this.
    std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);

    void show(QImage picture, ImageSource source)
    {
        current = std::move(picture);
        currentSource = std::move(source);
        // Playing, the picture shown is gone a frame later: its frames are
        // told once the player pauses on one.
        bool paused = false;
        {
            std::lock_guard lock(state->lock);
            paused = state->rate == 0;
        }
        if (paused)
            keepFramesShown();
        // Copies: an output may add or remove outputs while it runs.
        auto outputs = videoOutputs;
        for (auto& [token, output] : outputs)
            output(current);
    }

    // A frame left on screen by a pause is at full size: one drawn cheaper
    // while playing (kLongestHold) is drawn again, as a seek to its own
    // time that moves no clock, unless a seek is on its way already.
    void drawShownAtFullSize()
    {
        const auto& video = currentSource.videoComposition;
        if (current.isNull() || !video || current.width() >= video->renderWidth)
            return;
        std::lock_guard lock(state->lock);
        if (state->seek)
            return;
        const std::uint64_t id = ++nextSeekID;
        seekCompletions[id] = nullptr;
        state->seek = State::Seek{currentSource.time, id};
    }

    // The frames on screen stay decoded while the player idles: drawn
    // again (an edit made while paused), they are not decoded afresh.
    void keepFramesShown()
    {
        const ImageSource& source = currentSource;
        if (item && item->composition() && source.videoComposition)
            if (const auto instruction = source.videoComposition->instructionAt(source.time))
                state->frames->setFramesShown(*item->composition(),
                                              instruction->requiredSourceTrackIDs().value_or(std::vector<std::int32_t>{}),
                                              source.time);
    }

    // Completes the seeks still waiting as interrupted, after this call
    // returns, as a system player's completions arrive.
    void interruptSeeks()
    {
        for (auto& [id, completion] : seekCompletions)
            if (completion)
                foundation::runOnMainQueue([completion = std::move(completion)] { completion(false); });
        seekCompletions.clear();
    }

    void rateDidChange(double rate)
    {
        if (rate != 0) {
            timer->start();
        } else {
            timer->stop();
            keepFramesShown();
        }
        std::weak_ptr<Impl*> weak = self;
        foundation::runOnMainQueue([weak, rate] {
            auto alive = weak.lock();
            if (!alive)
                return;
            auto observers = (*alive)->rateObservers;
            for (auto& [token, observer] : observers)
                observer(rate);
        });
    }
};

Player::Player() : Player(Options{}) {}

Player::Player(Options options) : Player(options, {}) {}

Player::Player(Options options, std::function<double()> nullClock) : impl_(std::make_unique<Impl>())
{
    State& s = *impl_->state;
    s.maximumFramesAhead = s.framesAhead = std::max(1, options.framesAhead);
    if (options.systemAudio)
        s.output = AudioOutput::makeSystem();
    impl_->hasDevice = s.output != nullptr;
    if (!s.output)
        s.output = AudioOutput::makeNull(std::move(nullClock));

    impl_->timer = std::make_unique<QTimer>();
    impl_->timer->setTimerType(Qt::PreciseTimer);
    impl_->timer->setInterval(kTickInterval);
    QObject::connect(impl_->timer.get(), &QTimer::timeout, [this] { tick(); });

    std::weak_ptr<Impl*> weak = impl_->self;
    auto seekRendered = [weak](std::uint64_t id, QImage picture, ImageSource source) {
        foundation::runOnMainQueue([weak, id, picture = std::move(picture), source = std::move(source)]() mutable {
            auto alive = weak.lock();
            if (!alive)
                return;
            Impl& impl = **alive;
            auto found = impl.seekCompletions.find(id);
            if (found == impl.seekCompletions.end())
                return;
            auto completion = std::move(found->second);
            impl.seekCompletions.erase(found);
            if (!picture.isNull())
                impl.show(std::move(picture), std::move(source));
            if (completion)
                completion(true);
        });
    };
    s.tellUnreadable = [weak](const std::string& path) {
        foundation::runOnMainQueue([weak, path] {
            auto alive = weak.lock();
            if (!alive)
                return;
            auto observers = (*alive)->unreadableObservers;
            for (auto& [token, observer] : observers)
                observer(path);
        });
    };
    auto state = impl_->state;
    impl_->video = std::thread([state, seekRendered] { videoLoop(state, seekRendered); });
    impl_->audio = std::thread([state] { audioLoop(state); });
}

Player::~Player()
{
    if (impl_->item)
        impl_->item->player_ = nullptr;
    {
        std::lock_guard lock(impl_->state->lock);
        impl_->state->stop = true;
    }
    impl_->state->changed.notify_all();
    impl_->video.join();
    impl_->audio.join();
    impl_->timer->stop();
}

const std::shared_ptr<PlayerItem>& Player::currentItem() const
{
    return impl_->item;
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item)
{
    if (item == impl_->item)
        return;
    if (impl_->item)
        impl_->item->player_ = nullptr;
    impl_->interruptSeeks();
    impl_->item = std::move(item);
    impl_->endPosted = false;
    PlayerItem* next = impl_->item.get();
    if (next)
        next->player_ = this;
    State& s = *impl_->state;
    {
        std::lock_guard lock(s.lock);
        s.hasItem = next != nullptr;
        s.toldUnreadable.clear();
        s.replaceable = next ? next->replaceableSources_ : std::set<std::string>{};
        s.composition = next ? next->composition_ : nullptr;
        s.videoComposition = next ? next->videoComposition_ : nullptr;
        s.forgetExpectedDrawTimes();
        s.sizeQueue();
        s.preferredPixelFormat = next ? next->preferredPixelFormat_ : std::nullopt;
        s.duration = next ? std::max(0.0, next->duration().seconds()) : 0;
        if (s.videoComposition && s.videoComposition->frameDuration.isNumeric()
            && s.videoComposition->frameDuration > Time::zero()) {
            s.frameDurationTime = s.videoComposition->frameDuration;
            s.frameDuration = s.frameDurationTime.seconds();
        }
        s.mixTracks.clear();
        if (next && next->composition_) {
            if (next->audioTrackIDs_.empty()) {
                s.mixTracks = audioMixTracks(*next->composition_);
            } else {
                std::vector<const MutableCompositionTrack*> tracks;
                for (std::int32_t id : next->audioTrackIDs_)
                    if (const auto* track = next->composition_->track(id))
                        tracks.push_back(track);
                s.mixTracks = audioMixTracks(tracks);
            }
        }
        s.mix = next ? next->audioMix_ : AudioMix{};
        s.tap = next ? std::make_shared<const PlayerItem::AudioTap>(next->audioTap_) : nullptr;
        ++s.videoVersion;
        ++s.audioVersion;
        s.seek.reset();
        s.reanchor(Time::zero());
        s.flushVideo();
    }
    s.changed.notify_all();
}

double Player::rate() const
{
    std::lock_guard lock(impl_->state->lock);
    return impl_->state->rate;
}

void Player::setRate(double rate)
{
    rate = std::isfinite(rate) && rate > 0 ? std::clamp(rate, TimeStretch::kMinimumSpeed, TimeStretch::kMaximumSpeed)
                                           : 0.0;
    State& s = *impl_->state;
    {
        std::lock_guard lock(s.lock);
        if (rate == s.rate)
            return;
        const Time now = s.clockTime();
        const bool starting = s.rate == 0 && rate != 0;
        s.rate = rate;
        s.reanchor(now);
        if (rate == 0) {
            s.prerolling = false;
            s.output->flush();
        } else {
            s.flushVideo();
            if (starting && s.videoComposition) {
                s.prerolling = true;
                s.arrivalsToLearnPace = 0;
                s.prerollLimit = std::chrono::steady_clock::now() + kPrerollLimit;
            }
        }
    }
    if (rate == 0)
        impl_->drawShownAtFullSize();
    s.changed.notify_all();
    impl_->rateDidChange(rate);
}

Time Player::currentTime() const
{
    std::lock_guard lock(impl_->state->lock);
    return impl_->state->clockTime();
}

Player::TimeControlStatus Player::timeControlStatus() const
{
    std::lock_guard lock(impl_->state->lock);
    const State& s = *impl_->state;
    if (s.rate == 0)
        return TimeControlStatus::paused;
    return s.prerolling ? TimeControlStatus::waitingToPlayAtSpecifiedRate : TimeControlStatus::playing;
}

void Player::seek(const Time& time, const Time&, const Time&, std::function<void(bool finished)> completion)
{
    if (!impl_->item) {
        if (completion)
            foundation::runOnMainQueue([completion = std::move(completion)] { completion(false); });
        return;
    }
    impl_->interruptSeeks();
    const std::uint64_t id = ++impl_->nextSeekID;
    impl_->seekCompletions[id] = std::move(completion);
    impl_->endPosted = false;
    State& s = *impl_->state;
    {
        std::lock_guard lock(s.lock);
        Time target = time.isNumeric() ? time : Time::zero();
        target = Time::max(Time::zero(), target);
        if (target.seconds() > s.duration)
            target = impl_->item->duration();
        s.seek = State::Seek{target, id};
        s.reanchor(target);
        s.flushVideo();
    }
    s.changed.notify_all();
}

void Player::interruptSeekDrawing()
{
    std::lock_guard lock(impl_->state->lock);
    if (impl_->state->drawingSeek)
        impl_->state->drawingSeek->cancelAll();
}

void Player::cancelPendingSeeks()
{
    impl_->interruptSeeks();
    std::lock_guard lock(impl_->state->lock);
    impl_->state->seek.reset();
}

void Player::itemCancelledSeeks(PlayerItem& item)
{
    if (&item == impl_->item.get())
        cancelPendingSeeks();
}

Player::ActionAtItemEnd Player::actionAtItemEnd() const
{
    return impl_->actionAtItemEnd;
}

void Player::setActionAtItemEnd(ActionAtItemEnd action)
{
    impl_->actionAtItemEnd = action;
}

bool Player::isMuted() const
{
    std::lock_guard lock(impl_->state->lock);
    return impl_->state->muted;
}

void Player::setMuted(bool muted)
{
    std::lock_guard lock(impl_->state->lock);
    impl_->state->muted = muted;
}

Player::Token Player::addPeriodicTimeObserver(const Time& interval, std::function<void(Time)> observer)
{
    const Token token = impl_->nextToken++;
    impl_->periodic[token] = {std::max(interval.seconds(), 0.001), std::move(observer), -1};
    return token;
}

Player::Token Player::addRateObserver(std::function<void(double)> observer)
{
    const Token token = impl_->nextToken++;
    impl_->rateObservers[token] = std::move(observer);
    return token;
}

Player::Token Player::addVideoOutput(std::function<void(const QImage&)> output)
{
    const Token token = impl_->nextToken++;
    impl_->videoOutputs[token] = std::move(output);
    return token;
}

Player::Token Player::addUnreadableSourceObserver(std::function<void(const std::string& path)> observer)
{
    const Token token = impl_->nextToken++;
    impl_->unreadableObservers[token] = std::move(observer);
    return token;
}

void Player::removeObserver(Token token)
{
    impl_->periodic.erase(token);
    impl_->rateObservers.erase(token);
    impl_->videoOutputs.erase(token);
    impl_->unreadableObservers.erase(token);
}

const QImage& Player::currentImage() const
{
    return impl_->current;
}

const Player::ImageSource& Player::currentImageSource() const
{
    return impl_->currentSource;
}

std::weak_ptr<const void> Player::lifetime() const
{
    return impl_->self;
}

bool Player::hasAudioDevice() const
{
    return impl_->hasDevice;
}

Player::Statistics Player::statistics() const
{
    std::lock_guard lock(impl_->state->lock);
    return impl_->state->statistics;
}

std::int64_t Player::decodedFrameCount() const
{
    return impl_->state->frames->decodedFrameCount();
}

std::size_t Player::openDecoders() const
{
    return impl_->state->frames->openDecoders();
}

void Player::expectDrawTimes(std::shared_ptr<const MutableVideoComposition> videoComposition,
                             std::map<const VideoCompositionInstruction*, double> seconds)
{
    std::lock_guard lock(impl_->state->lock);
    Player::State& s = *impl_->state;
    if (videoComposition != s.videoComposition)
        return;
    const bool was = s.expectedSlow(s.pacedSpan);
    s.expectedFor = std::move(videoComposition);
    s.expectedDrawTimes = std::move(seconds);
    // The span drawing now is drawn cheaper from its next frame too, if it
    // should be.
    if (!was && s.expectedSlow(s.pacedSpan))
        s.cheaper = true;
}

std::optional<std::pair<int, int>> Player::cheaperSize(int width, int height)
{
    if (width < 8 || height < 8)
        return std::nullopt;
    const int half = width / 4 * 2;
    const int tall = int(std::lround(double(half) * height / width / 2)) * 2;
    return std::pair{half, std::max(tall, 2)};
}

std::shared_ptr<FrameSource> Player::frameSource() const
{
    return impl_->state->frames;
}

void Player::resetStatistics()
{
    std::lock_guard lock(impl_->state->lock);
    impl_->state->statistics = {};
}

void Player::itemVideoCompositionChanged(PlayerItem& item)
{
    State& s = *impl_->state;
    {
        std::lock_guard lock(s.lock);
        s.videoComposition = item.videoComposition_;
        s.forgetExpectedDrawTimes();
        s.sizeQueue();
        s.preferredPixelFormat = item.preferredPixelFormat_;
        ++s.videoVersion;
        // Frames ahead are drawn again with the new composition from where
        // the clock is now; the position does not move.
        const Time now = s.clockTime();
        s.queue.clear();
        ++s.videoGeneration;
        s.nextFrame = frameIndex(now.seconds(), s.frameDuration) + 1;
    }
    s.changed.notify_all();
}

void Player::itemAudioChanged(PlayerItem& item)
{
    State& s = *impl_->state;
    {
        std::lock_guard lock(s.lock);
        s.mix = item.audioMix_;
        s.tap = std::make_shared<const PlayerItem::AudioTap>(item.audioTap_);
        ++s.audioVersion;
    }
    s.changed.notify_all();
}

void Player::tick()
{
    State& s = *impl_->state;
    std::optional<State::Frame> due;
    double now = 0;
    bool atEnd = false;
    {
        std::lock_guard lock(s.lock);
        if (s.rate == 0)
            return;
        s.endPrerollIfReady(std::chrono::steady_clock::now() >= s.prerollLimit);
        now = s.clock();
        // The newest frame whose time has come is shown; older ones missed
        // their turn.
        double dueTime = 0;
        while (!s.queue.empty() && s.queue.front().time <= now + 0.002) {
            if (due) {
                ++s.statistics.droppedFrames;
                ++s.statistics.lateFrames;
            }
            due = std::move(s.queue.front());
            dueTime = due->time;
            s.queue.pop_front();
        }
        // Drawn too late to be shown with its sound: the frame on screen
        // stays rather than the picture falling behind.
        if (due && dueTime + kLateSlots * s.frameDuration < now - kLateSlack) {
            ++s.statistics.droppedFrames;
            ++s.statistics.lateFrames;
            due.reset();
        }
        if (due)
            ++s.statistics.shownFrames;
        atEnd = now >= s.duration;
    }
    s.changed.notify_all();
    if (due)
        impl_->show(std::move(due->image), std::move(due->source));

    const Time time = currentTime();
    std::vector<std::function<void(Time)>> fire;
    for (auto& [token, p] : impl_->periodic)
        if (p.lastFired < 0 || std::abs(now - p.lastFired) >= p.interval - 1e-4) {
            p.lastFired = now;
            fire.push_back(p.observer);
        }
    for (auto& observer : fire)
        observer(time);

    if (atEnd && !impl_->endPosted && impl_->item) {
        impl_->endPosted = true;
        if (impl_->actionAtItemEnd == ActionAtItemEnd::pause)
            setRate(0);
        foundation::NotificationCenter::defaultCenter().post(PlayerItem::didPlayToEndTime, impl_->item.get());
    }
}

} // namespace ravelmoss::av
