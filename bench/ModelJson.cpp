// Cost of the strict project-file layer against the raw JSON library on the
// same text: decode + encode of a project with 10,000 clips, against
// nlohmann::json::parse + dump. The ratio is the figure; the strict layer
// should stay below 3×.

#include "core/model/Project.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace ravelmoss;

namespace {

Project largeProject()
{
    Project project(1920, 1080, 30);
    MediaItem item;
    item.id = UUID::random();
    item.displayName = "clip.mov";
    item.path = "/home/user/Videos/clip.mov";
    item.pixelWidth = 1920;
    item.pixelHeight = 1080;
    item.duration = 12.5;
    item.hasAudio = true;
    item.bookmark = std::vector<std::uint8_t>(64, 0x5A);
    project.media = {item};
    std::vector<Clip> clips;
    for (int i = 0; i < 10000; ++i) {
        Clip clip(UUID::random(), item.id, i % 90, 30 + i % 60);
        if (i % 3 == 0)
            clip.speed = 1.25;
        if (i % 5 == 0)
            clip.crop = CropRect{0.1, 0.1, 0.8, 0.8};
        if (i % 7 == 0)
            clip.cropMove = CropMove{{0.2, 0.2, 0.5, 0.5}, 0, 30, Easing::easeInOut};
        clip.volume = 0.8;
        clips.push_back(clip);
    }
    project.clips = clips;
    return project;
}

template <typename F>
double bestSeconds(int rounds, F&& body)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

} // namespace

int main()
{
    const std::string text = encodeProject(largeProject()).value();
    std::size_t sink = 0;
    const int rounds = 7;

    // Alternated, each keeping its best round, so that neither side gets a
    // warmer cache or allocator than the other.
    double raw = 1e30;
    double strict = 1e30;
    for (int i = 0; i < rounds; ++i) {
        raw = std::min(raw, bestSeconds(1, [&] {
            const nlohmann::json document = nlohmann::json::parse(text);
            sink += document.dump(2).size();
        }));
        strict = std::min(strict, bestSeconds(1, [&] {
            const auto project = decodeProject(text);
            sink += encodeProject(project.value()).value().size();
        }));
    }

    std::printf("project file: 10000 clips, %zu bytes\n", text.size());
    std::printf("nlohmann parse + dump:        %8.2f ms\n", raw * 1e3);
    std::printf("strict decode + encode:       %8.2f ms\n", strict * 1e3);
    std::printf("ratio strict / raw:           %8.2f (target < 3)\n", strict / raw);
    return sink == 0 ? 1 : 0;
}
