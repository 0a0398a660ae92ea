/*
 * Carries frames from a camera through the effect in force to a view's surface, and microphone
 * samples to the level meter and the hearing. The camera's callback only leaves its newest frame
 * in a one-place slot; a serial queue draws it, so a slow effect loses frames instead of building
 * a backlog. Samples are metered at once and heard on a second queue. Callbacks hold the shared
 * state weakly, and a generation number, raised by each `start` and `stop`, keeps frames of an
 * earlier camera off the screen.
 */
#include "Ravelmoss/viewer/LiveCamera.h"

#include "Ravelmoss/controls/AudioLevels.h"
#include "Ravelmoss/viewer/CameraView.h"
#include "core/analysis/LiveHearing.h"
#include "core/effects/EffectRenderer.h"
#include "core/effects/LiveClones.h"
#include "core/effects/vision/PersonMask.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/foundation/SerialQueue.h"

#include <QLocale>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ravelmoss {

LiveCamera::Devices LiveCamera::Devices::system()
{
    return {&av::CaptureDevices::cameras, &av::CaptureDevices::defaultCamera, &av::CameraSource::open,
            &av::CaptureDevices::defaultMicrophone, &av::MicrophoneSource::open, nullptr};
}

struct LiveCamera::State {
    // Guarded by `lock`: copied or assigned only.
    mutable std::mutex lock;
    // The view is the main thread's; frames go to its surface, which stays
    // valid while a frame is drawn even if the view goes away meanwhile.
    QPointer<CameraView> view;
    std::shared_ptr<CameraView::Surface> surface;
    std::optional<Effect> effect;
    std::optional<Effect> trying;
    bool mirrored = true;
    std::string language;
    bool isRunning = false;
    bool isTranscribing = false;
    std::uint64_t generation = 0; // a new camera or a stop: frames of the old one are dropped

    LiveHearing hearing;
    AudioLevels* levels = nullptr;
    std::shared_ptr<AudioLevels> levelsOwner;
    std::shared_ptr<const vision::PersonMask> personMask;

    // "LiveCamera" queue only.
    std::optional<image::Image> previous;
    EffectRenderer::LiveClones clones{VideoCompositor::sharedContext()};
    std::optional<std::chrono::steady_clock::time_point> startTime;
    // The generation `draw` last worked for; when it differs from `generation`, the state kept
    // between frames is stale.
    std::uint64_t seenGeneration = 0;
    // The newest frame waiting for the queue, with the generation of the
    // camera that gave it; a frame still waiting when the next arrives is
    // dropped, as late frames are.
    std::mutex pendingLock;
    std::optional<image::PixelBuffer> pending;
    std::uint64_t pendingGeneration = 0;

    foundation::SerialQueue queue{"LiveCamera"};
    foundation::SerialQueue audioQueue{"LiveCamera.audio"};

    // The tried effect counts only while no effect is set. Call with `lock` held, as it reads
    // both.
    std::optional<Effect> effectInForce() const { return effect ? effect : trying; }
    // Raised on the drawing queue and read from other threads without `lock`.
    std::atomic<std::int64_t> presented{0};
    void draw();
};

namespace {

bool needsPrevious(EffectKind kind)
{
    return kind == EffectKind::motionBlur || kind == EffectKind::securityCamera || kind == EffectKind::gameBoy;
}

} // namespace

// Draws the waiting frame, if there is one. Both locks are held only to copy values, never while
// rendering, so neither the camera's callback nor the setters wait for an effect. The generation
// is checked before rendering and again before presenting, since a stop or camera change can come
// in between.
void LiveCamera::State::draw()
{
    std::optional<image::PixelBuffer> frame;
    std::uint64_t frameGeneration = 0;
    {
        std::lock_guard guard(pendingLock);
        // Empties the slot, which tells the camera's callback that the next frame needs a new draw
        // queued.
        frame.swap(pending);
        frameGeneration = pendingGeneration;
    }
    if (!frame || !*frame)
        return;
    std::optional<Effect> chosen;
    bool mirror = true;
    std::uint64_t current = 0;
    {
        std::lock_guard guard(lock);
        chosen = effectInForce();
        mirror = mirrored;
        current = generation;
    }
    // A frame that waited while its camera was stopped or replaced is of no
    // more use: drawn now, it would pass for the next camera's.
    if (frameGeneration != current)
        return;
    if (current != seenGeneration) {
        // A new camera: no previous frame, and the effects' clock starts over.
        seenGeneration = current;
        previous.reset();
        startTime.reset();
    }
    image::Image picture = image::Image::fromPixelBuffer(*frame);
    const double w = frame->width(), h = frame->height();
    // Maps x to w - x: in a frame 1920 wide, 100 goes to 1820. The shift by w brings the flipped
    // picture back to start at 0.
    if (mirror)
        picture = picture.transformed(AffineTransform{-1, 0, 0, 1, w, 0});
    const auto now = std::chrono::steady_clock::now();
    if (!startTime)
        startTime = now;
    const double seconds = std::chrono::duration<double>(now - *startTime).count();

    image::Image result = picture;
    if (chosen) {
        const EffectKind kind = chosen->kind;
        EffectRenderer::Request request;
        request.image = picture;
        request.rect = {0, 0, w, h};
        request.height = h;
        request.time = seconds;
        // One segmentation of the frame serves the effect and the clones'
        // snapshots alike; when it finds nobody the effect looks for itself.
        std::optional<image::Image> matte;
        if (kind.needsPersonMatte())
            matte = PersonMask::segmentFrame(picture, personMask.get());
        request.matte = matte;
        request.detector = personMask;
        if (needsPrevious(kind) && previous)
            request.previous = *previous;
        // What has been heard is fetched only for the effects that use it.
        if (kind.needsHeardSound()) {
            const LiveHearing::Listening heard = hearing.listening();
            request.listening = EffectRenderer::Listening{heard.heard, heard.seconds, heard.length, std::nullopt};
        }
        // The clones keep state from frame to frame, so they are worked out here on the queue and
        // handed over ready made.
        if (kind == EffectKind::clones)
            request.copies = clones.apply(*chosen, picture, matte, seconds);
        result = EffectRenderer::apply({*chosen}, request);
    }
    // Keeps the mirrored picture before the effect, so that effects do not pile up from frame to
    // frame. It is kept even with no effect chosen, so one that needs a previous frame has it at
    // once.
    previous = picture;
    std::shared_ptr<CameraView::Surface> target;
    {
        // The surface is read only now, so a view set during rendering already gets this frame.
        std::lock_guard guard(lock);
        if (generation == current)
            target = surface;
    }
    if (target) {
        CameraView::present(target, result);
        ++presented;
    }
}

LiveCamera::LiveCamera(CameraView* view, std::shared_ptr<AudioLevels> levels, Devices devices)
    : devices_(std::move(devices)), state_(std::make_shared<State>())
{
    // Needs `state_`, which the initialiser list has made by now.
    setView(view);
    state_->levelsOwner = std::move(levels);
    state_->levels = state_->levelsOwner.get();
    state_->personMask = devices_.personMask;
    state_->language = QLocale().name().toStdString();
    camera_ = preferredCamera();
}

LiveCamera::~LiveCamera()
{
    if (source_)
        source_->stop();
    if (microphone_)
        microphone_->stop();
    // Nothing delivers any more: let the queued work finish while the state
    // is still ours, so that it is never destroyed on one of its own queues.
    state_->queue.sync([] {});
    // An empty block run with `sync` returns only when the blocks queued before it are done; each
    // queue needs its own wait.
    state_->audioQueue.sync([] {});
}

std::vector<av::CaptureDevice> LiveCamera::availableCameras() const
{
    return devices_.cameras ? devices_.cameras() : std::vector<av::CaptureDevice>{};
}

// Tries the stored camera, then the system's default, then the first in the list. If the stored
// one is unplugged it is passed over but stays stored, so it is chosen again once it is back.
// Empty identifiers match nothing, and with no cameras there is no result.
std::optional<av::CaptureDevice> LiveCamera::preferredCamera() const
{
    const auto cameras = availableCameras();
    const std::string stored = QSettings().value(cameraKey).toString().toStdString();
    const std::string fallback = devices_.defaultCamera ? devices_.defaultCamera().uniqueID : std::string();
    for (const std::string& wanted : {stored, fallback})
        for (const av::CaptureDevice& camera : cameras)
            if (!wanted.empty() && camera.uniqueID == wanted)
                return camera;
    if (!cameras.empty())
        return cameras.front();
    return std::nullopt;
}

// Only remembers the choice; the running camera goes on until `start` is called.
void LiveCamera::setCamera(const av::CaptureDevice& device)
{
    camera_ = device;
    QSettings().setValue(cameraKey, QString::fromStdString(device.uniqueID));
}

// Opens the chosen camera, replacing one that is running. The result is always reported on the
// main queue, never from within this call. On failure the old camera is already stopped, and a
// microphone opened earlier stays open.
void LiveCamera::start(std::function<void(bool)> completion)
{
    auto finish = [completion](bool ok) {
        if (completion)
            foundation::runOnMainQueue([completion, ok] { completion(ok); });
    };
    // A camera change while on keeps the hearing: the words heard so far
    // and the levels of the last seconds still stand.
    const bool wasOn = source_ || microphone_;
    if (source_) {
        source_->stop();
        source_.reset();
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(state_->lock);
        // Raised before the new camera opens, so a frame of the old one still waiting or being
        // rendered no longer matches.
        generation = ++state_->generation;
        state_->isRunning = false;
    }
    if (!camera_ || !devices_.openCamera)
        return finish(false);
    auto opened = devices_.openCamera(*camera_);
    if (!opened.ok())
        return finish(false);
    source_ = std::move(*opened);
    if (!wasOn)
        state_->hearing.reset();

    // The microphone stays across camera changes.
    if (!microphone_ && devices_.defaultMicrophone && devices_.openMicrophone) {
        const av::CaptureDevice device = devices_.defaultMicrophone();
        // A missing microphone, or one that fails to open, does not fail the start: the picture
        // runs without sound.
        if (!device.uniqueID.empty())
            if (auto mic = devices_.openMicrophone(device); mic.ok()) {
                microphone_ = std::move(*mic);
                std::weak_ptr<State> weak = state_;
                microphone_->start(
                    [weak](const float* samples, std::int64_t frames) {
                        // A weak reference, so that a late callback does not keep the state alive.
                        auto state = weak.lock();
                        if (!state || frames < 1)
                            return;
                        float peak = 0;
                        for (std::int64_t i = 0; i < frames; ++i)
                            peak = std::max(peak, std::abs(samples[i]));
                        if (state->levels)
                            state->levels->record(peak, peak);
                        // 48 kHz to the hearing's 16 kHz: the mean of each three.
                        std::vector<float> heard(std::size_t(frames / 3));
                        // A block of 480 frames gives 160 values. A remainder is left out: 512
                        // frames give 170, and the last two samples are not used.
                        for (std::size_t i = 0; i < heard.size(); ++i)
                            heard[i] = (samples[3 * i] + samples[3 * i + 1] + samples[3 * i + 2]) / 3;
                        // The samples are moved into the block, as the hearing works on them after
                        // this callback has returned.
                        state->audioQueue.async([weak, heard = std::move(heard)] {
                            if (auto s = weak.lock())
                                s->hearing.hear(heard);
                        });
                    },
                    [] {});
            }
    }

    std::weak_ptr<State> weak = state_;
    source_->start(
        [weak, generation](image::PixelBuffer frame) {
            auto state = weak.lock();
            if (!state)
                return;
            {
                std::lock_guard guard(state->pendingLock);
                // A full slot means a draw is already queued, so at most one waits. If three
                // frames arrive during a long draw, the first queues another, the other two
                // replace it in the slot, and that draw takes the third.
                const bool queued = state->pending.has_value();
                state->pending = std::move(frame);
                state->pendingGeneration = generation;
                if (queued)
                    return; // the queued draw takes this newer frame instead
            }
            state->queue.async([weak] {
                if (auto s = weak.lock())
                    s->draw();
            });
        },
        [] {});
    {
        std::lock_guard guard(state_->lock);
        state_->isRunning = true;
    }
    // Comes after `isRunning` is set, because it starts the words only for a running camera.
    syncHearing();
    finish(true);
}

// Clears `isRunning` before `syncHearing`, so that the words stop too, and raises the generation
// so that waiting frames are dropped. The chosen camera is kept, and `start` opens it again.
void LiveCamera::stop()
{
    {
        std::lock_guard guard(state_->lock);
        state_->isRunning = false;
        ++state_->generation;
    }
    syncHearing();
    if (source_) {
        source_->stop();
        source_.reset();
    }
    if (microphone_) {
        microphone_->stop();
        microphone_.reset();
    }
    std::weak_ptr<State> weak = state_;
    // Goes through the drawing queue because `previous` belongs to it, and because the black
    // picture must come after any draw still under way.
    state_->queue.async([weak] {
        auto state = weak.lock();
        if (!state)
            return;
        state->previous.reset();
        state->hearing.reset();
        std::shared_ptr<CameraView::Surface> surface;
        {
            std::lock_guard guard(state->lock);
            surface = state->surface;
        }
        // Black rather than the last frame frozen.
        if (surface)
            CameraView::present(surface, image::Image::constant({0, 0, 0, 1}).cropped({0, 0, 16, 16}));
    });
}

// Holds from the next frame drawn; one already being rendered keeps the effect it began with.
// Starting or stopping the words is left to `syncHearing`.
void LiveCamera::setEffect(std::optional<Effect> effect)
{
    std::lock_guard guard(state_->lock);
    state_->effect = std::move(effect);
}

void LiveCamera::setTrying(std::optional<Effect> effect)
{
    std::lock_guard guard(state_->lock);
    state_->trying = std::move(effect);
}

// View and surface change together under the lock. With a null view frames are still rendered, but
// neither presented nor counted.
void LiveCamera::setView(CameraView* view)
{
    std::lock_guard guard(state_->lock);
    state_->view = view;
    state_->surface = view ? view->surface() : nullptr;
}

void LiveCamera::setLanguage(std::string language)
{
    std::lock_guard guard(state_->lock);
    state_->language = std::move(language);
}

// Null once the view has been destroyed, even though its surface may still be held.
CameraView* LiveCamera::view() const
{
    std::lock_guard guard(state_->lock);
    return state_->view.data();
}

bool LiveCamera::isRunning() const
{
    std::lock_guard guard(state_->lock);
    return state_->isRunning;
}

bool LiveCamera::isTranscribing() const
{
    std::lock_guard guard(state_->lock);
    return state_->isTranscribing;
}

// Compares whether words are needed with whether they are being heard, and acts only on a
// difference, so repeated calls do no harm. They are needed only while the camera runs with
// `voiceprint` in force. The decision is made under the lock and the hearing called after it. The
// language is handed over at the start, so a later change waits for the next one.
void LiveCamera::syncHearing()
{
    bool start = false, stop = false;
    std::string language;
    {
        std::lock_guard guard(state_->lock);
        const auto effect = state_->effectInForce();
        const bool needed = state_->isRunning && effect && effect->kind == EffectKind::voiceprint;
        start = needed && !state_->isTranscribing;
        stop = !needed && state_->isTranscribing;
        state_->isTranscribing = needed;
        language = state_->language;
    }
    if (start)
        state_->hearing.startWords(language);
    if (stop)
        state_->hearing.stopWords();
}

} // namespace ravelmoss

namespace ravelmoss {

// Counts frames `draw` has handed to a surface since construction; the black picture after a stop
// is not among them.
std::int64_t LiveCamera::presentedFrames() const
{
    return state_->presented;
}

std::int64_t LiveCamera::heardFrames() const
{
    // The position just past the newest level held: a first frame of 200 with 100 levels gives
    // 300.
    return state_->hearing.firstFrame() + std::int64_t(state_->hearing.listening().heard.levels.size());
}

} // namespace ravelmoss
