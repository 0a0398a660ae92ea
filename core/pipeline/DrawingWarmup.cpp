#include "core/pipeline/DrawingWarmup.h"

#include "core/pipeline/RenderInstruction.h"
#include "platform/av/Asset.h"
#include "platform/av/Player.h"
#include "platform/av/VideoCompositionRenderer.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/gpu/Device.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ravelmoss {

namespace {
namespace warming {

// The looks this process has drawn, and the time a frame of each took, at
// each size: shared by every warm-up, which run one after another.
struct Looks {
    std::mutex lock;
    // Each look's frames made ready ("look#sample@size").
    std::set<std::string> drawn;
    // A frame of each look timed ("look@size"), in seconds.
    std::map<std::string, double> seconds;
};

Looks& looks()
{
    // Warm-ups may still run as the process ends.
    static Looks* kept = [] {
        auto* made = new Looks;
        // A device let go took its programs with it: the next draws every
        // look anew. Its times still hold.
        gpu::Device::onRelease([made] {
            std::lock_guard guard(made->lock);
            made->drawn.clear();
        });
        return made;
    }();
    return *kept;
}

// Warm-ups whose job is queued or running.
std::atomic<int> busy = 0;

foundation::SerialQueue& queue()
{
    static foundation::SerialQueue* queue = new foundation::SerialQueue("DrawingWarmup");
    return *queue;
}

// The warm-up is often the first to draw with the graphics device, and a
// device brought up from its lowered thread would make its threads, and
// the driver's, at that priority for everyone: the device is brought up
// instead on a thread made by the first warm-up's maker (the editor's main
// thread), at its priority. Called as each warm-up is made.
void bringDevicesUpAtMakersPriority()
{
    static const bool given = [] {
        static foundation::SerialQueue* atMakers = new foundation::SerialQueue("DrawingWarmup.device");
        // Its thread starts with its first job: now, from this thread.
        atMakers->async([] {});
        // Made on a lowered thread itself (never in the editor), its own
        // thread is below the process too: it brings the device up there.
        gpu::Device::bringUpBelowProcessPriorityWith([](const std::function<void()>& bringUp) {
            if (atMakers->isCurrent()) bringUp();
            else atMakers->sync(bringUp);
        });
        return true;
    }();
    (void)given;
}

// What a frame's drawing depends on beyond its pixels: the kind of join
// and of every effect and title effect on it, how each picture is placed
// and what its source is coded as (a picture read from 10-bit HLG is
// decoded by other programs than one from 8-bit video).
std::string lookAt(const RenderInstruction& instruction, const av::MutableComposition& composition,
                   std::int64_t frame)
{
    std::string look;
    auto add = [&](auto... parts) { ((look += std::to_string(parts), look += ','), ...); };
    const Time time(frame, std::int32_t(std::max<std::int64_t>(instruction.scene().frameRate(), 1)));
    auto source = [&](const RenderLayer& layer) {
        look += layer.source.index() == 0 ? 'v' : layer.source.index() == 1 ? 'i' : 'm';
        add(int(layer.orientation), int(layer.fit), layer.isCropped(), layer.cropMove.has_value(),
            layer.previousTrack.has_value(), layer.matteTrack.has_value());
        const auto track = layer.sourceTrack();
        const av::MutableCompositionTrack* drawn = track ? composition.track(*track) : nullptr;
        const auto sample = drawn ? drawn->sourceAt(time) : std::nullopt;
        const av::AssetTrack* from = sample && sample->asset ? sample->asset->track(sample->trackID) : nullptr;
        if (from) {
            const av::VideoFormat& f = from->videoFormat;
            look += f.codec;
            add(f.bitDepth, f.chromaSubsampling, f.primaries, f.transfer, f.matrix, f.fullRange);
        }
        look += ';';
    };
    for (const RenderLayer& layer : instruction.layers()) source(layer);
    if (const auto& transition = instruction.transition()) {
        look += 't';
        add(int(transition->kind), transition->script.has_value(), transition->duration);
    }
    look += 'o';
    for (const auto& [id, layer] : instruction.overlays()) source(layer);
    add(instruction.dupe().has_value(), instruction.clones().size());
    for (const ActiveLayer& active : instruction.scene().layers().activeLayers(frame)) {
        if (const auto* effect = std::get_if<EffectLayer>(&active)) {
            look += 'e';
            add(int(effect->effect.kind));
        } else if (const auto* title = std::get_if<TextOverlay>(&active)) {
            look += 'x';
            for (const TextEffect& textEffect : title->effects.value_or(std::vector<TextEffect>{}))
                add(int(textEffect.kind));
        } else {
            look += 'p';
        }
    }
    return look;
}

// A frame of the span to draw, and what it shows.
struct Sample {
    std::shared_ptr<const RenderInstruction> instruction;
    std::int64_t frame = 0;
    std::string look;
    // The frame's place among its look's frames: a join's programs change
    // as it runs (a zoom blur takes other passes as its streaks lengthen,
    // some for a frame or two), so every frame of a join's first half is
    // drawn: its second half runs back through the same.
    int place = 0;
    // The frame a look is timed by: a plain span's first, a join's
    // middle, where it is heaviest.
    bool timed = true;
};

// Every look of the composition at the frames that show it first: each
// span's start or its join's first half, and the start of every title,
// effect layer and overlay inside it.
std::vector<Sample> samplesOf(const av::MutableVideoComposition& video, const av::MutableComposition& composition)
{
    std::vector<Sample> samples;
    std::vector<std::shared_ptr<const RenderInstruction>> spans;
    for (const auto& instruction : video.instructions)
        if (auto span = std::dynamic_pointer_cast<const RenderInstruction>(instruction)) spans.push_back(std::move(span));
    if (spans.empty()) return samples;
    const std::int64_t rate = std::max<std::int64_t>(spans.front()->scene().frameRate(), 1);
    auto frameOf = [&](const Time& time) { return std::int64_t(std::llround(time.seconds() * double(rate))); };
    auto add = [&](const std::shared_ptr<const RenderInstruction>& span, std::int64_t frame, int place, bool timed) {
        const std::int64_t first = frameOf(span->timeRange().start), end = frameOf(span->timeRange().end());
        if (end <= first) return;
        frame = std::clamp(frame, first, end - 1);
        samples.push_back({span, frame, lookAt(*span, composition, frame), place, timed});
    };
    for (const auto& span : spans) {
        if (const auto& transition = span->transition()) {
            const std::int64_t middle = transition->duration / 2;
            for (std::int64_t place = 0; place <= middle; ++place)
                add(span, transition->startFrame + place, int(place), place == middle);
        } else {
            add(span, frameOf(span->timeRange().start), 0, true);
        }
    }
    // Each layer's first frame, in the span that holds it.
    auto spanAt = [&](std::int64_t frame) -> std::shared_ptr<const RenderInstruction> {
        auto found = std::upper_bound(spans.begin(), spans.end(), frame, [&](std::int64_t f, const auto& span) {
            return f < frameOf(span->timeRange().start);
        });
        if (found == spans.begin()) return nullptr;
        --found;
        return frame < frameOf((*found)->timeRange().end()) ? *found : nullptr;
    };
    const LayerStack& layers = spans.front()->scene().layers();
    auto starts = [&](const auto& list) {
        for (const auto& layer : list)
            if (layer.duration > 0)
                if (auto span = spanAt(layer.start)) add(span, layer.start, 0, true);
    };
    starts(layers.texts());
    starts(layers.effects());
    starts(layers.overlays());
    return samples;
}

} // namespace warming
} // namespace


struct DrawingWarmup::State {
    std::atomic<bool> stopped = false;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    bool done = false; // guarded by lock
    std::atomic<int> framesDrawn = 0;

    void run(const Settings& settings, const Timed& timed);
    void finish()
    {
        {
            std::lock_guard guard(lock);
            done = true;
        }
        changed.notify_all();
    }
};

void DrawingWarmup::State::run(const Settings& settings, const Timed& timed)
{
    const auto& video = settings.videoComposition;
    if (!video || !settings.composition || video->renderWidth <= 0 || video->renderHeight <= 0) return;
    std::vector<warming::Sample> samples = warming::samplesOf(*video, *settings.composition);
    // Soonest from where the preview stands first, then those before it.
    std::stable_sort(samples.begin(), samples.end(), [&](const warming::Sample& a, const warming::Sample& b) {
        const bool aAhead = a.frame >= settings.fromFrame, bAhead = b.frame >= settings.fromFrame;
        if (aAhead != bAhead) return aAhead;
        return a.frame < b.frame;
    });
    const std::string size = "@" + std::to_string(video->renderWidth) + "x" + std::to_string(video->renderHeight);
    const auto cheaper = av::Player::cheaperSize(video->renderWidth, video->renderHeight);

    // Every span whose looks are all timed, with its slowest.
    auto report = [&] {
        std::map<const av::VideoCompositionInstruction*, double> seconds;
        {
            warming::Looks& known = warming::looks();
            std::lock_guard guard(known.lock);
            std::map<const av::VideoCompositionInstruction*, std::optional<double>> spans;
            for (const warming::Sample& sample : samples) {
                if (!sample.timed) continue;
                auto& slowest = spans.try_emplace(sample.instruction.get(), 0.0).first->second;
                const auto found = known.seconds.find(sample.look + size);
                if (!slowest) continue;
                if (found == known.seconds.end()) slowest.reset();
                else slowest = std::max(*slowest, found->second);
            }
            for (const auto& [span, slowest] : spans)
                if (slowest) seconds.emplace(span, *slowest);
        }
        if (!seconds.empty() && timed) timed(std::move(seconds));
    };
    report();

    std::unique_ptr<av::VideoCompositionRenderer> renderer;
    auto draw = [&](std::int64_t frame, std::int64_t rate, std::optional<std::pair<int, int>> at) {
        auto promise = std::make_shared<std::promise<void>>();
        auto drawn = promise->get_future();
        renderer->render(Time(frame, std::int32_t(rate)), [promise](auto) { promise->set_value(); }, at);
        drawn.wait();
        ++framesDrawn;
    };
    for (const warming::Sample& sample : samples) {
        if (stopped) return;
        const std::string key = sample.look + "#" + std::to_string(sample.place) + size;
        {
            warming::Looks& known = warming::looks();
            std::lock_guard guard(known.lock);
            if (known.drawn.contains(key)) continue;
        }
        if (!renderer) {
            // Decoded as a skim is, a few frames here and there: with few
            // frame threads, so that each holds few pictures, and no clip
            // after it opened ahead.
            renderer = std::make_unique<av::VideoCompositionRenderer>(
                settings.composition, video, av::FrameSource::Use::scrubbing, settings.format);
            // As the player draws: into RGB where that is cheaper.
            renderer->setConsumerConvertsRGB(true);
        }
        const std::int64_t rate = std::max<std::int64_t>(sample.instruction->scene().frameRate(), 1);
        draw(sample.frame, rate, std::nullopt);
        if (stopped) return;
        if (cheaper) draw(sample.frame, rate, cheaper);
        std::optional<double> took;
        if (sample.timed) {
            // Drawn again with its sources decoded and its programs built:
            // the time of the drawing alone.
            if (stopped) return;
            const auto start = std::chrono::steady_clock::now();
            draw(sample.frame, rate, std::nullopt);
            took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        {
            warming::Looks& known = warming::looks();
            std::lock_guard guard(known.lock);
            known.drawn.insert(key);
            if (took) {
                double& slowest = known.seconds.try_emplace(sample.look + size, 0.0).first->second;
                slowest = std::max(slowest, *took);
            }
        }
        if (took) report();
    }
}

DrawingWarmup::DrawingWarmup(Settings settings, Timed timed) : state_(std::make_shared<State>())
{
    warming::bringDevicesUpAtMakersPriority();
    ++warming::busy;
    warming::queue().async([state = state_, settings = std::move(settings), timed = std::move(timed)] {
        // Below the editor's own threads: the decoding and planning here
        // give way to playback and the window. (The programs themselves
        // are built on the device's threads, at theirs.)
        static const bool lowered = [] {
            const int base = getpriority(PRIO_PROCESS, id_t(getpid()));
            return setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), std::min(19, base + 10)) == 0;
        }();
        (void)lowered;
        if (!state->stopped) state->run(settings, timed);
        state->finish();
        --warming::busy;
    });
}

DrawingWarmup::~DrawingWarmup() { state_->stopped = true; }

void DrawingWarmup::waitUntilDone() const
{
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [&] { return state_->done; });
}

bool DrawingWarmup::isDone() const
{
    std::lock_guard guard(state_->lock);
    return state_->done;
}

bool DrawingWarmup::allIdle() { return warming::busy == 0; }

int DrawingWarmup::framesDrawn() const { return state_->framesDrawn; }

} // namespace ravelmoss
