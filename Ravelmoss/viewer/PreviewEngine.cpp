#include "Ravelmoss/viewer/PreviewEngine.h"

#include "Ravelmoss/controls/AudioLevels.h"
#include "core/model/Timecode.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/Player.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <numeric>

namespace ravelmoss {

namespace {

constexpr int kStructureChangedDelay = 120; // ms
constexpr int kSameStructureDelay = 30;     // ms
constexpr int kFrameWait = 250;             // ms
constexpr int kSupersededWait = 60;         // ms

std::int64_t flag(bool value)
{
    return value ? 1 : 0;
}

std::int64_t audioSpeedThousandths(const std::optional<double>& speed)
{
    if (!speed || std::isnan(*speed))
        return 1000;
    if (*speed < 0.1)
        return 100;
    return std::int64_t(std::min(*speed, 20.0) * 1000);
}

// Peaks of the mixed sound for the level meter: the largest magnitude of
// the first two channels (a mono buffer shows on both sides).
void measure(AudioLevels& levels, const float* samples, std::int64_t frames, int channels)
{
    if (frames < 1 || channels < 1 || !samples)
        return;
    float left = 0, right = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        left = std::max(left, std::abs(samples[i * channels]));
        if (channels > 1)
            right = std::max(right, std::abs(samples[i * channels + 1]));
    }
    levels.record(left, channels > 1 ? right : left);
}

} // namespace

// --- Structure ---

PreviewEngine::Structure::Structure(const Project& project, const MediaSources& sources)
    : frameRate(project.frameRate), total(project.totalFrames())
{
    const auto placements = project.clipPlacements();
    for (const ClipPlacement& placement : placements) {
        const Clip& clip = project.clips[placement.index];
        clips.push_back({clip.sourceStart, clip.duration, placement.start, placement.transitionIn,
                         placement.transitionOut, flag(clip.isReversed()), flag(clip.isFreezeFrame())});
    }
    std::unordered_map<UUID, std::int64_t> mediaFrames;
    for (const MediaItem& item : project.media)
        mediaFrames.emplace(item.id, item.frameCount(project.frameRate));
    for (const Clip& clip : project.clips) {
        clips.push_back({flag(clip.isAudioDetached()), flag(clip.isolation.has_value()),
                         flag(clip.muted || clip.volume <= 0)});
        const auto frames = mediaFrames.find(clip.mediaID);
        clipMediaFrames.push_back(frames == mediaFrames.end() ? 0 : frames->second);
        // A speed that is not a number plays at normal speed; kept as NaN it
        // would never equal itself and force a new item on every change.
        const double speed = clip.speed && !std::isnan(*clip.speed) ? *clip.speed : 1.0;
        speeds.push_back(std::clamp(speed, 0.1, 20.0));
        mediaIDs.push_back(clip.mediaID);
    }
    for (const AudioClip& clip : project.audioClips) {
        audioClips.push_back({clip.sourceStart, clip.duration, clip.start, audioSpeedThousandths(clip.speed),
                              flag(clip.isolation.has_value()), flag(clip.muted || clip.volume <= 0)});
        audioMediaIDs.push_back(clip.mediaID);
    }
    for (const OverlayClip& overlay : project.overlays) {
        overlays.push_back({overlay.sourceStart, overlay.duration, overlay.start, flag(overlay.isolation.has_value()),
                            flag(overlay.muted || overlay.volume <= 0)});
        overlayMediaIDs.push_back(overlay.mediaID);
    }
    loaded = {sources.media.begin(), sources.media.end()};
    reversed = {sources.reversed.begin(), sources.reversed.end()};
    isolated = {sources.isolated.begin(), sources.isolated.end()};
    for (const auto& [id, matte] : sources.mattes)
        mattes.emplace(id, matte.media);
    clones = CompositionBuilder::cloneMoments(project, sources);
    isHDR = project.isHDR();
}

// --- The engine ---

const std::string PreviewEngine::buildFailureDidChange = "PreviewEngine.buildFailureDidChange";

struct PreviewEngine::BuildTask {
    bool cancelled = false;
};

struct PreviewEngine::Observers {
    foundation::NotificationCenter::Observation frame;
    foundation::NotificationCenter::Observation end;
    av::Player::Token time = 0;
    av::Player::Token rate = 0;
    av::Player::Token unreadable = 0;
    // Builds run here, off the main thread, one at a time.
    foundation::SerialQueue builds{"PreviewEngine.build"};
};

PreviewEngine::PreviewEngine() : PreviewEngine(Options{}) {}

PreviewEngine::PreviewEngine(Options options)
    : levels_(std::make_shared<AudioLevels>()), observers_(std::make_unique<Observers>()),
      self_(std::make_shared<PreviewEngine*>(this))
{
    player_ = std::make_unique<av::Player>(av::Player::Options{options.systemAudio, options.framesAhead});
    preparesDrawing_ = options.preparesDrawing;
    player_->setActionAtItemEnd(av::Player::ActionAtItemEnd::pause);

    std::weak_ptr<PreviewEngine*> weak = self_;
    auto onMain = [weak](auto member) {
        return [weak, member](auto&&... args) {
            if (auto alive = weak.lock())
                ((*alive)->*member)(std::forward<decltype(args)>(args)...);
        };
    };
    auto& centre = foundation::NotificationCenter::defaultCenter();
    observers_->frame = centre.addObserver(VideoCompositor::didFinishFrame, nullptr,
                                           foundation::NotificationCenter::Delivery::mainQueue,
                                           [weak](const auto&) {
                                               if (auto alive = weak.lock())
                                                   (*alive)->frameDidFinish();
                                           });
    observers_->end = centre.addObserver(av::PlayerItem::didPlayToEndTime, nullptr,
                                         foundation::NotificationCenter::Delivery::mainQueue,
                                         [weak](const foundation::NotificationCenter::Notification& note) {
                                             if (auto alive = weak.lock())
                                                 (*alive)->itemDidPlayToEnd(note.object);
                                         });
    observers_->time = player_->addPeriodicTimeObserver(Time(1, 60), onMain(&PreviewEngine::timeTick));
    observers_->rate = player_->addRateObserver([weak](double) {
        if (auto alive = weak.lock())
            (*alive)->rateChanged();
    });
    observers_->unreadable = player_->addUnreadableSourceObserver([weak](const std::string& path) {
        if (auto alive = weak.lock(); alive && (*alive)->onUnreadableSource)
            (*alive)->onUnreadableSource(path);
    });
}

PreviewEngine::~PreviewEngine()
{
    self_.reset();
    if (buildTask_)
        buildTask_->cancelled = true;
    observers_->frame.reset();
    observers_->end.reset();
}

bool PreviewEngine::isPlaying() const
{
    return player_->rate() != 0;
}

void PreviewEngine::update(const Project& project, const MediaSources& sources, const LeftOut& leftOut)
{
    Structure next(project, sources);
    const bool same = structure_ && *structure_ == next;
    latest_ = Request{project, sources, leftOut};
    if ((same || (pendingStructure_ && *pendingStructure_ == next)) && buildTask_)
        return;
    pendingStructure_ = std::move(next);
    if (buildTask_)
        buildTask_->cancelled = true;
    buildTask_ = std::make_shared<BuildTask>();
    scheduleLoopHead(buildTask_, same ? kSameStructureDelay : kStructureChangedDelay);
}

bool PreviewEngine::Request::sameAs(const Request& other) const
{
    // The media are the same when every table is the very one built from:
    // a table the catalog changed since is a copy of its own.
    const MediaSources& a = sources;
    const MediaSources& b = other.sources;
    const auto same = [](const auto& x, const auto& y) {
        return x.sharesStorageWith(y) || (x.isEmpty() && y.isEmpty());
    };
    return leftOut == other.leftOut && same(a.media, b.media) && same(a.reversed, b.reversed) &&
           same(a.isolated, b.isolated) && same(a.waveforms, b.waveforms) && same(a.mattes, b.mattes) &&
           same(a.scripts, b.scripts) && same(a.heard, b.heard) && same(a.hands, b.hands) && project == other.project;
}

void PreviewEngine::scheduleLoopHead(const std::shared_ptr<BuildTask>& task, int milliseconds)
{
    std::weak_ptr<PreviewEngine*> weak = self_;
    QTimer::singleShot(milliseconds, [weak, task] {
        if (auto alive = weak.lock())
            (*alive)->loopHead(task);
    });
}

void PreviewEngine::loopHead(const std::shared_ptr<BuildTask>& task)
{
    if (task->cancelled || !latest_)
        return leaveLoop(task);
    Request next = std::move(*latest_);
    latest_.reset();
    // What was built last still stands: a change undone before its build
    // began (a press on a title that left it out of the picture, and the
    // release that put it back) leaves nothing to draw again, and a frame
    // drawn again for nothing (a second and more at 4K) would hold up the
    // one the next change needs.
    if (lastBuilt_ && lastBuilt_->sameAs(next))
        return leaveLoop(task);
    std::weak_ptr<PreviewEngine*> weak = self_;
    observers_->builds.async([weak, task, next = std::move(next)]() mutable {
        auto built = CompositionBuilder::build(next.project, next.sources);
        foundation::runOnMainQueue([weak, task, next = std::move(next), built = std::move(built)]() mutable {
            if (auto alive = weak.lock())
                (*alive)->buildFinished(task, std::move(next), std::move(built));
        });
    });
}

void PreviewEngine::buildFinished(const std::shared_ptr<BuildTask>& task, Request request,
                                  Result<BuiltComposition, CompositionBuildError> built)
{
    if (task->cancelled)
        return;
    if (built.ok()) {
        lastBuilt_ = request;
        const std::vector<std::string> missing = built->missingDerivedFiles;
        Structure structure(request.project, request.sources);
        install(std::move(*built), std::move(structure), request.project, request.leftOut);
        setBuildFailure(std::nullopt);
        // Told after the install: the editor's answer may update the engine.
        for (const std::string& path : missing)
            if (onUnreadableSource)
                onUnreadableSource(path);
        if (task->cancelled)
            return;
    } else {
        lastBuilt_.reset();
        qWarning().noquote() << QString::fromStdString("Composition build failed: " + built.error().message());
        // A log line alone left the viewer black, or on an older picture,
        // with nothing to say why.
        setBuildFailure(built.error().message());
    }
    if (latest_)
        return scheduleLoopHead(task, kSameStructureDelay);
    leaveLoop(task);
}

void PreviewEngine::setBuildFailure(std::optional<std::string> failure)
{
    if (failure == buildFailure_)
        return;
    buildFailure_ = std::move(failure);
    foundation::NotificationCenter::defaultCenter().post(buildFailureDidChange, this);
}

void PreviewEngine::leaveLoop(const std::shared_ptr<BuildTask>& task)
{
    if (!task->cancelled && buildTask_ == task)
        buildTask_.reset();
}

std::shared_ptr<const av::MutableVideoComposition> PreviewEngine::previewVideoComposition(
    const std::shared_ptr<const av::MutableVideoComposition>& video) const
{
    if (!video)
        return video;
    // The preview is painted by widgets, which show standard range: an HLG
    // movie is previewed as its standard-range export shows it.
    const auto shown = VideoCompositor::standardRange(video);
    double scale = 1.0;
    if (maximumRenderSize_) {
        const auto [maxWidth, maxHeight] = *maximumRenderSize_;
        scale = std::min({1.0, double(maxWidth) / std::max(video->renderWidth, 1),
                          double(maxHeight) / std::max(video->renderHeight, 1)});
    }
    if (scale >= 1.0)
        return shown;
    auto preview = std::make_shared<av::MutableVideoComposition>(*shown);
    const int width = video->renderWidth, height = video->renderHeight;
    preview->renderWidth = std::max(1, int(std::lround(width * scale)));
    preview->renderHeight = std::max(1, int(std::lround(height * scale)));
    // The processor makes a preview frame only where its pixels line up
    // with the movie's drawn smaller: exactly the movie's shape, in even
    // rows and columns. The largest such size within 5 % of the one
    // asked for is taken (at a quarter, a third, a half… of 1920 × 1080
    // it is that size itself).
    if (width > 0 && height > 0) {
        const int g = std::gcd(width, height), unitWidth = width / g, unitHeight = height / g;
        int units = preview->renderWidth / unitWidth;
        if (unitWidth % 2 != 0 || unitHeight % 2 != 0)
            units -= units % 2;
        if (units > 0 && unitWidth * units >= 0.95 * preview->renderWidth) {
            preview->renderWidth = unitWidth * units;
            preview->renderHeight = unitHeight * units;
        } else if (VideoCompositor::drawingScale({double(width), double(height)}, preview->renderWidth,
                                                 preview->renderHeight) == 1) {
            // A shape with no such size (886 × 1920 shares only a factor
            // of 2) and a size whose drawn height is more than a pixel
            // from the movie's shape (222 × 480 asked: 481.1 rows) would
            // be drawn whole and reduced at the end. The largest even
            // size within 5 % whose height is within a pixel of the
            // shape's is drawn smaller instead (220 × 476).
            for (int w = preview->renderWidth - preview->renderWidth % 2; w >= 0.95 * preview->renderWidth && w > 0;
                 w -= 2) {
                const double exact = double(height) * w / width;
                const int h = 2 * int(std::lround(exact / 2));
                if (h > 0 && h <= preview->renderHeight && std::abs(exact - h) < 1) {
                    preview->renderWidth = w;
                    preview->renderHeight = h;
                    break;
                }
            }
        }
    }
    return preview;
}

std::optional<image::PixelFormat> PreviewEngine::previewPixelFormat(
    const std::shared_ptr<const av::MutableVideoComposition>& preview) const
{
    // Standard-range frames are asked for in Y′CbCr at every size: a plain
    // cut at the movie's own size is shown as decoded, and the frames the
    // processor makes (a clip alone or joined, reduced to the preview's size,
    // under titles, overlays and a bloom; an HLG movie's clip alone, tone
    // mapped) are made straight into it. The player converts them for
    // display as it converts decoded frames, and a frame that has to be
    // drawn is drawn into RGB all the same.
    if (preview && !preview->colorTransferFunction)
        return image::PixelFormat::nv12;
    return std::nullopt;
}

void PreviewEngine::setMaximumRenderSize(std::optional<std::pair<int, int>> size)
{
    if (size == maximumRenderSize_)
        return;
    maximumRenderSize_ = size;
    if (auto& item = player_->currentItem(); item && installedVideo_) {
        show(previewVideoComposition(installedVideo_));
        if (!isPlaying()) {
            pendingSeek = timeOfFrame(requestedFrame);
            startPendingSeek();
        }
    }
}

// Deletes a video composition the engine gave the player, and with it the
// record of what the composition's pictures are drawn from. Every copy of
// the composition's pointer (the item's, the player's, a picture's, a
// view's) finds the record through its deleter, and nothing else holds it:
// the record lives exactly as long as something can draw or show a picture
// with the composition, and holds nothing that keeps the composition alive.
struct PreviewEngine::Recorded {
    std::weak_ptr<PreviewEngine*> engine;
    std::shared_ptr<const Drawn> drawn;

    void operator()(const av::MutableVideoComposition* composition)
    {
        delete composition;
        drawn.reset();
    }
};

void PreviewEngine::show(const std::shared_ptr<const av::MutableVideoComposition>& preview)
{
    const std::shared_ptr<av::PlayerItem>& item = player_->currentItem();
    auto shown = recorded(preview, item->composition());
    item->setPreferredPixelFormat(previewPixelFormat(shown));
    item->setVideoComposition(shown);
    prepareDrawing(shown);
}

void PreviewEngine::prepareDrawing(const std::shared_ptr<const av::MutableVideoComposition>& shown)
{
    if (!preparesDrawing_)
        return;
    // The warm-up of the composition shown before stops after its frame.
    warmup_.reset();
    unprepared_ = shown;
    // Once the frame this composition is shown with is on screen: a change
    // that follows at once (a hover over the library, a drag) makes the
    // next one, and its warm-up would only take the cores from that frame.
    std::weak_ptr<PreviewEngine*> weak = self_;
    foundation::runOnMainQueue([weak] {
        if (auto alive = weak.lock())
            (*alive)->startPreparingIfIdle();
    });
}

void PreviewEngine::startPreparingIfIdle()
{
    const std::shared_ptr<av::PlayerItem>& item = player_->currentItem();
    if (!unprepared_ || !item || item->videoComposition() != unprepared_)
        return;
    if (!isPlaying() && (isSeeking_ || pendingSeek))
        return;
    const auto shown = std::move(unprepared_);
    unprepared_.reset();
    std::weak_ptr<PreviewEngine*> weak = self_;
    warmup_ = std::make_unique<DrawingWarmup>(
        DrawingWarmup::Settings{item->composition(), shown, previewPixelFormat(shown), requestedFrame},
        [weak, shown](std::map<const av::VideoCompositionInstruction*, double> seconds) {
            foundation::runOnMainQueue([weak, shown, seconds = std::move(seconds)]() mutable {
                if (auto alive = weak.lock())
                    (*alive)->player_->expectDrawTimes(shown, std::move(seconds));
            });
        });
}

std::shared_ptr<const av::MutableVideoComposition> PreviewEngine::recorded(
    const std::shared_ptr<const av::MutableVideoComposition>& preview,
    std::shared_ptr<const av::MutableComposition> composition) const
{
    if (!preview)
        return preview;
    // The preview shows an HDR movie as its standard-range export does.
    const bool rolledOff = installedVideo_ && VideoCompositor::rollsOff(*installedVideo_);
    auto drawn = std::make_shared<const Drawn>(
        Drawn{installedLeftOut_, installedTitles_, rolledOff, std::move(composition), installedVideo_});
    // A copy of its own even where the preview draws with the movie's own
    // composition (standard range at full size): the record holds the movie,
    // and would otherwise keep alive the very composition it is found by.
    return std::shared_ptr<const av::MutableVideoComposition>(new av::MutableVideoComposition(*preview),
                                                              Recorded{self_, std::move(drawn)});
}

const PreviewEngine::Drawn* PreviewEngine::drawn(
    const std::shared_ptr<const av::MutableVideoComposition>& videoComposition) const
{
    const Recorded* record = std::get_deleter<Recorded>(videoComposition);
    if (!record || !record->drawn || record->engine.lock() != self_)
        return nullptr;
    return record->drawn.get();
}

void PreviewEngine::install(BuiltComposition built, Structure structure, const Project& project,
                            const LeftOut& leftOut)
{
    if (isSeeking_ && structure_ && *structure_ == structure) {
        waitingInstall_ = WaitingInstall{std::move(built), std::move(structure), project, leftOut};
        // The paused frame being sought is drawn with the composition this
        // install replaces: shown once it is done (seconds later, for a
        // heavy frame), it would put an older edit on screen after a newer
        // one was made. Its picture is let go, the one on screen stays, and
        // the wait for the seek ends as a cancelled seek's does.
        if (!isPlaying())
            player_->cancelPendingSeeks();
        return;
    }
    waitingInstall_.reset();
    fps_ = std::max<std::int64_t>(project.frameRate, 1);
    totalFrames_ = project.totalFrames();

    Project sound = project;
    sound.texts = {};
    sound.effects = {};
    const bool soundUnchanged = installedSound_ && *installedSound_ == sound;
    installedSound_ = std::move(sound);

    installedVideo_ = built.videoComposition;
    installedLeftOut_ = leftOut;
    installedTitles_ = TitlesDrawn::of(project.texts);
    const auto video = previewVideoComposition(built.videoComposition);
    const std::shared_ptr<av::PlayerItem>& item = player_->currentItem();
    const bool sameStructure = structure_ && *structure_ == structure;
    auto reshow = [this] {
        if (isPlaying())
            return;
        pendingSeek = timeOfFrame(requestedFrame);
        startPendingSeek();
    };

    if (sameStructure && soundUnchanged && item) {
        show(video);
        return reshow();
    }

    std::weak_ptr<AudioLevels> levels = levels_;
    auto tap = [levels](const float* samples, std::int64_t frames, int channels) {
        if (auto meter = levels.lock())
            measure(*meter, samples, frames, channels);
    };

    if (sameStructure && item) {
        show(video);
        item->setAudioMix(built.audioMix);
        item->setAudioTap(tap);
        return reshow();
    }

    const bool wasPlaying = isPlaying();
    const auto shown = recorded(video, built.composition);
    auto next = std::make_shared<av::PlayerItem>(built.composition, shown, built.audioMix, built.audioTracks);
    // Derived files the catalog makes again when they are lost, after which
    // a new item comes: until then the player keeps the picture it has.
    std::set<std::string> derived;
    for (const auto* table : {&structure.reversed, &structure.isolated, &structure.mattes})
        for (const auto& [id, media] : *table)
            if (media && media->asset)
                derived.insert(media->asset->path());
    next->setReplaceableSources(std::move(derived));
    next->setAudioTap(tap);
    next->setPreferredPixelFormat(previewPixelFormat(shown));
    player_->replaceCurrentItem(next);
    prepareDrawing(shown);
    structure_ = std::move(structure);
    const std::int64_t asked = cutFrame_ && cutFrame_->shown == requestedFrame ? cutFrame_->asked : requestedFrame;
    requestedFrame = std::min(asked, std::max<std::int64_t>(totalFrames_ - 1, 0));
    if (requestedFrame < asked)
        cutFrame_ = CutFrame{asked, requestedFrame};
    else
        cutFrame_.reset();
    pendingSeek = timeOfFrame(requestedFrame);
    startPendingSeek();
    if (wasPlaying)
        player_->play();
}

// --- Seeking ---

void PreviewEngine::seekToFrame(std::int64_t frame)
{
    cutFrame_.reset();
    requestedFrame = frame;
    pendingSeek = timeOfFrame(frame);
    if (isSeeking_) {
        // Asked again once the pointer rests; each move puts it off.
        const std::uint64_t ask = ++supersededAsks_;
        std::weak_ptr<PreviewEngine*> weak = self_;
        QTimer::singleShot(kSupersededWait, [weak, ask] {
            if (auto alive = weak.lock())
                (*alive)->interruptIfSuperseded(ask);
        });
    }
    startPendingSeek();
}

void PreviewEngine::interruptIfSuperseded(std::uint64_t ask)
{
    // A pointer resting outside the span being drawn no longer wants its
    // frame: reading a photo not read before takes the better part of a
    // second on a busy machine, and the frame under the pointer would wait
    // for it. Within the span the frame being drawn reads what the next
    // one needs, and a press's passing seeks (back to the playhead, then to
    // the point pressed) settle before the wait is over.
    if (ask != supersededAsks_ || !isSeeking_ || !seekingTo_ || !pendingSeek)
        return;
    if (spanIndex(*seekingTo_) != spanIndex(*pendingSeek))
        player_->interruptSeekDrawing();
}

std::optional<std::size_t> PreviewEngine::spanIndex(const Time& time) const
{
    if (!installedVideo_)
        return std::nullopt;
    const auto& instructions = installedVideo_->instructions;
    for (std::size_t i = 0; i < instructions.size(); ++i)
        if (instructions[i] && instructions[i]->timeRange().contains(time))
            return i;
    return std::nullopt;
}

void PreviewEngine::startPendingSeek()
{
    if (isSeeking_ || !pendingSeek)
        return;
    if (!player_->currentItem())
        return;
    const Time target = *pendingSeek;
    pendingSeek.reset();
    isSeeking_ = true;
    seekingTo_ = target;
    frameFinished_ = false;
    std::weak_ptr<PreviewEngine*> weak = self_;
    player_->seek(target, Time::zero(), Time::zero(), [weak](bool) {
        if (auto alive = weak.lock())
            (*alive)->seekCompleted();
    });
}

void PreviewEngine::seekCompleted()
{
    if (!waitingInstall_ || frameFinished_)
        return seekDidFinish();
    seekEndsWithFrame_ = true;
    std::weak_ptr<PreviewEngine*> weak = self_;
    QTimer::singleShot(kFrameWait, [weak] {
        if (auto alive = weak.lock())
            (*alive)->frameWaitTimedOut();
    });
}

void PreviewEngine::frameDidFinish()
{
    frameFinished_ = true;
    if (seekEndsWithFrame_) {
        seekEndsWithFrame_ = false;
        seekDidFinish();
    }
}

void PreviewEngine::frameWaitTimedOut()
{
    frameDidFinish();
}

void PreviewEngine::seekDidFinish()
{
    isSeeking_ = false;
    seekingTo_.reset();
    if (waitingInstall_) {
        WaitingInstall waiting = std::move(*waitingInstall_);
        waitingInstall_.reset();
        install(std::move(waiting.built), std::move(waiting.structure), waiting.project, waiting.leftOut);
        if (!isPlaying())
            return;
    }
    startPendingSeek();
    startPreparingIfIdle();
}

// --- Playing ---

std::int64_t PreviewEngine::clampFrame(std::int64_t frame) const
{
    return std::max<std::int64_t>(std::min(frame, totalFrames_ - 1), 0);
}

void PreviewEngine::pause()
{
    if (!isPlaying())
        return;
    cutFrame_.reset();
    requestedFrame = clampFrame(Timecode::frameIndex(player_->currentTime(), fps_));
    ignoresStopTime_ = true;
    player_->pause();
}

void PreviewEngine::togglePlay()
{
    if (isPlaying()) {
        player_->pause();
        return;
    }
    // Playback goes on from the frame shown.
    cutFrame_.reset();
    if (requestedFrame >= totalFrames_ - 1)
        requestedFrame = 0;
    pendingSeek.reset();
    if (const auto& item = player_->currentItem())
        item->cancelPendingSeeks();
    player_->seek(timeOfFrame(requestedFrame), Time::zero(), Time::zero());
    player_->play();
}

void PreviewEngine::timeTick(const Time& time)
{
    if (!isPlaying())
        return;
    const std::int64_t frame = clampFrame(Timecode::frameIndex(time, fps_));
    requestedFrame = frame;
    cutFrame_.reset();
    if (onTimeChange)
        onTimeChange(frame);
}

void PreviewEngine::rateChanged()
{
    const bool playing = isPlaying();
    if (playing == reportedPlaying_)
        return;
    reportedPlaying_ = playing;
    if (onPlayingChange)
        onPlayingChange(playing);
    if (!playing && !ignoresStopTime_) {
        const std::int64_t frame = clampFrame(Timecode::frameIndex(player_->currentTime(), fps_));
        requestedFrame = frame;
        cutFrame_.reset();
        if (onTimeChange)
            onTimeChange(frame);
        // The picture on show may be one drawn behind the clock: the stop
        // frame itself is drawn, so that the viewer shows the playhead's.
        pendingSeek = timeOfFrame(frame);
        startPendingSeek();
    } else {
        ignoresStopTime_ = false;
    }
}

void PreviewEngine::itemDidPlayToEnd(const void* item)
{
    if (!loops || item != player_->currentItem().get())
        return;
    player_->seek(Time::zero(), Time::zero(), Time::zero());
}

} // namespace ravelmoss
