// Cost of asking a layer stack for one frame's layers, as the frame renderer
// does for every frame, against a plain linear scan of the same lists (filter
// each list, then sort the playing layers by row) in the same run. The stack
// holds 2,000 layers over an hour of movie, with a few that span all of it.
// The figure is the time per frame and the ratio scan / stack; a frame must
// stay well under a millisecond.

#include "core/model/LayerStack.h"
#include "core/model/Project.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace ravelmoss;

namespace {

constexpr std::int64_t movieFrames = 30 * 60 * 60;

Project crowdedProject()
{
    std::mt19937 random(5);
    const auto pick = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    Project project(1920, 1080, 30);
    std::vector<TextOverlay> texts;
    std::vector<EffectLayer> effects;
    std::vector<OverlayClip> overlays;
    for (int i = 0; i < 800; ++i) {
        TextOverlay title = TextOverlay::make(UUID::random(), pick(0, movieFrames), pick(60, 600),
                                              "Caption number " + std::to_string(i));
        title.row = pick(0, 7);
        texts.push_back(title);
    }
    for (int i = 0; i < 596; ++i) {
        EffectLayer layer = EffectLayer::make(UUID::random(), pick(0, movieFrames), pick(60, 600),
                                              Effect::make(UUID::random(), EffectKind::exposure));
        layer.row = pick(0, 7);
        effects.push_back(layer);
    }
    // A grade over the whole movie and a few long layers.
    for (int i = 0; i < 4; ++i) {
        EffectLayer layer = EffectLayer::make(UUID::random(), 0, movieFrames / (i + 1),
                                              Effect::make(UUID::random(), EffectKind::exposure));
        layer.row = i;
        effects.push_back(layer);
    }
    for (int i = 0; i < 600; ++i)
        overlays.push_back(OverlayClip(UUID::random(), UUID::random(), 0, pick(60, 600), pick(0, movieFrames),
                                       pick(0, 7), OverlayFrame::full()));
    project.texts = texts;
    project.effects = effects;
    project.overlays = overlays;
    return project;
}

// The same answer by walking every layer.
std::vector<ActiveLayer> scanned(const Project& project, std::int64_t frame)
{
    struct Playing {
        std::int64_t row;
        ActiveLayer layer;
    };
    std::vector<Playing> playing;
    for (const TextOverlay& title : project.texts)
        if (title.start <= frame && frame < title.end())
            playing.push_back({title.row, title});
    for (const EffectLayer& layer : project.effects)
        if (layer.start <= frame && frame < layer.end())
            playing.push_back({layer.row, layer});
    for (const OverlayClip& overlay : project.overlays)
        if (overlay.start <= frame && frame < overlay.end())
            playing.push_back({overlay.row, overlay});
    std::stable_sort(playing.begin(), playing.end(),
                     [](const Playing& a, const Playing& b) { return a.row < b.row; });
    std::vector<ActiveLayer> layers;
    layers.reserve(playing.size());
    for (Playing& p : playing)
        layers.push_back(std::move(p.layer));
    return layers;
}

template <typename F>
double seconds(F&& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

} // namespace

int main()
{
    const Project project = crowdedProject();
    LayerStack stack;
    double build = 1e30;
    for (int round = 0; round < 7; ++round)
        build = std::min(build, seconds([&] { stack = project.layerStack(); }));

    // Consecutive frames from several places in the movie, as playback asks.
    std::vector<std::int64_t> frames;
    for (std::int64_t block = 0; block < 20; ++block)
        for (std::int64_t f = 0; f < 500; ++f)
            frames.push_back(block * (movieFrames / 20) + f);

    std::size_t playing = 0;
    for (std::int64_t frame : frames) {
        const auto layers = stack.activeLayers(frame);
        if (layers != scanned(project, frame)) {
            std::printf("the stack and the scan disagree at frame %lld\n", static_cast<long long>(frame));
            return 1;
        }
        playing += layers.size();
    }

    // Alternated, each keeping its best round, so that neither side gets a
    // warmer cache or allocator than the other.
    std::size_t sink = 0;
    double indexed = 1e30;
    double scan = 1e30;
    for (int round = 0; round < 7; ++round) {
        scan = std::min(scan, seconds([&] {
            for (std::int64_t frame : frames)
                sink += scanned(project, frame).size();
        }));
        indexed = std::min(indexed, seconds([&] {
            for (std::int64_t frame : frames)
                sink += stack.activeLayers(frame).size();
        }));
    }

    const double n = static_cast<double>(frames.size());
    std::printf("layer stack: %zu layers, %zu frames asked, %.1f layers playing per frame\n",
                project.texts.size() + project.effects.size() + project.overlays.size(), frames.size(),
                static_cast<double>(playing) / n);
    std::printf("building the stack:           %8.1f us (once per scene)\n", build * 1e6);
    std::printf("linear scan per frame:        %8.2f us\n", scan / n * 1e6);
    std::printf("layer stack per frame:        %8.2f us (target well under 1000)\n", indexed / n * 1e6);
    std::printf("ratio scan / stack:           %8.2f\n", scan / indexed);
    return sink == 0 ? 1 : 0;
}
