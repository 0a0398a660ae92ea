// Cost of the strict project-file layer against the raw JSON library on the
// same text: decode + encode of a project with 10,000 clips, against
// nlohmann::json::parse + dump. The ratio is the figure; the strict layer
// should stay below 3×.
//
// Then files shaped to be slow, each within the bounds of what is read, and
// each read (or refused) per megabyte against the real project per
// megabyte: reading follows the size of a file, not its shape, so these
// ratios stay near 1 (a few at most, for shapes whose values are smaller
// than a real project's).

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

    const double decodeOnly = bestSeconds(rounds, [&] { sink += decodeProject(text).ok(); });
    const double realPerByte = decodeOnly / double(text.size());
    // In an empty project, so that the shape is nearly all of the file.
    const std::string empty = encodeProject(Project(1920, 1080, 30)).value();
    const std::string head = empty.substr(0, empty.rfind('}')) + ",\n  \"zz\": ";
    const auto repeated = [&](const char* first, const char* next, std::size_t count, const char* close) {
        std::string shaped = head + first;
        for (std::size_t i = 1; i < count; ++i)
            shaped += next;
        return shaped + close + "\n}";
    };
    std::string deepObject;
    for (int i = 0; i < 60; ++i)
        deepObject += "{\"a\":";
    deepObject += "0" + std::string(60, '}');
    const std::string deepArray = std::string(62, '[') + std::string(62, ']');
    const std::string string64 = "\"" + std::string(64, 'y') + "\"";
    struct Shape {
        const char* name;
        std::string text;
    };
    // Each just under the bound of a million values, or of 64 MB.
    const Shape shapes[] = {
        {"200,000 empty objects in one array", repeated("[{}", ",{}", 200'000, "]")},
        {"990,000 empty objects in one array", repeated("[{}", ",{}", 990'000, "]")},
        {"objects 60 deep, 16,000 times", repeated(("[" + deepObject).c_str(), ("," + deepObject).c_str(), 16'000, "]")},
        {"arrays 62 deep, 16,000 times", repeated(("[" + deepArray).c_str(), ("," + deepArray).c_str(), 16'000, "]")},
        {"one string of 60 MB", head + "\"" + std::string(60u << 20, 'x') + "\"\n}"},
        {"900,000 strings of 64 bytes", repeated(("[" + string64).c_str(), ("," + string64).c_str(), 900'000, "]")},
    };
    std::printf("\nread per byte against the real project (%.2f ms per MB):\n", realPerByte * 1e9 * 1.048576);
    for (const Shape& shape : shapes) {
        bool read = false;
        const double seconds = bestSeconds(3, [&] { read = decodeProject(shape.text).ok(); });
        std::printf("  %-42s %6.1f MB %8.1f ms  %-7s ratio %5.2f\n", shape.name, shape.text.size() / 1048576.0,
                    seconds * 1e3, read ? "read" : "refused", seconds / double(shape.text.size()) / realPerByte);
    }
    return sink == 0 ? 1 : 0;
}
