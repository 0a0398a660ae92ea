#include "core/model/Project.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace ravelmoss {
namespace projectTests {
namespace {

using fixtures::id;

TEST(Project, NewProjectAndItsFile)
{
    const Project project(1920, 1080, 30);
    EXPECT_EQ(project.version, 1);
    EXPECT_EQ(project.backgroundColor, RGBAColor::black());
    EXPECT_FALSE(project.isHDR());
    EXPECT_EQ(project.canvasSize(), std::make_pair(1920.0, 1080.0));
    const auto document = nlohmann::json::parse(encodeProject(project).value());
    EXPECT_EQ(document.size(), 12u);
    EXPECT_EQ(document["backgroundColor"], (nlohmann::json{{"r", 0}, {"g", 0}, {"b", 0}, {"a", 1}}));
    EXPECT_EQ(decodeProject(document.dump()).value(), project);
}

TEST(Project, SecondsToFrames)
{
    struct Case {
        std::int64_t rate;
        double seconds;
        std::int64_t frames;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {30, 1.5, 45}, {30, 1.0 / 60, 1}, {30, -1.0 / 60, -1}, {30, 0.049, 1}, {30, 0.25, 8}, {30, 0.5, 15},
        {1, 2.5, 3}, {1, -0.5, -1},
        // Beyond what a frame count can hold: a defined answer, never undefined behaviour.
        {30, std::nan(""), 0}, {30, INFINITY, max}, {30, -INFINITY, min}, {30, 1e300, max}, {1, 9.3e18, max},
        {std::numeric_limits<std::int64_t>::max(), 2, max},
    };
    for (const Case& c : cases) {
        Project project(1920, 1080, c.rate);
        EXPECT_EQ(project.frames(c.seconds), c.frames) << c.seconds << " at " << c.rate;
    }
}

TEST(Project, LookupsFindTheFirstMatch)
{
    Project project = fixtures::fullProject();
    project.clips.append(Clip(id(10), id(2), 0, 5)); // same identifier as clips[0]
    EXPECT_EQ(project.clipIndex(id(10)), 0u);
    EXPECT_EQ(project.clipIndex(id(11)), 1u);
    EXPECT_FALSE(project.clipIndex(id(99)));
    EXPECT_EQ(project.audioClipIndex(id(21)), 1u);
    EXPECT_EQ(project.overlayIndex(id(31)), 1u);
    EXPECT_EQ(project.textIndex(id(40)), 0u);
    EXPECT_EQ(project.effectIndex(id(50)), 0u);
    EXPECT_EQ(project.mediaItem(id(2))->displayName, "clip2.mov");
    EXPECT_FALSE(Project().mediaItem(id(2)));
    EXPECT_FALSE(Project().clipIndex(id(10)));
}

TEST(Project, EqualityIsByValueAndOrder)
{
    const Project a = fixtures::fullProject();
    Project b = a;
    EXPECT_EQ(a, b);
    b.media = {a.media[1], a.media[0]};
    EXPECT_NE(a, b);
    Project c = a;
    c.backgroundColor.r = -0.0;
    Project d = a;
    d.backgroundColor.r = 0.0;
    EXPECT_EQ(c, d);
    Project e = a;
    e.media = CowList<MediaItem>(a.media.items()); // same items, separate storage
    EXPECT_FALSE(e.media.sharesStorageWith(a.media));
    EXPECT_EQ(e, a);
    Project f = a;
    f.dynamicRange = DynamicRange::sdr;
    EXPECT_NE(f, a);

    MediaItem absent = a.media[1];
    MediaItem present = absent;
    present.isHDR = false;
    EXPECT_NE(absent, present);
}

TEST(RGBAColor, EqualColoursHashAlike)
{
    const std::hash<RGBAColor> hash;
    EXPECT_EQ(hash(RGBAColor{-0.0, 0, 0, 1}), hash(RGBAColor::black()));
    EXPECT_EQ((RGBAColor{-0.0, 0, 0, 1}), RGBAColor::black());
    EXPECT_NE(hash(RGBAColor::white()), hash(RGBAColor::black()));
}

TEST(MediaItem, LengthInFramesAndAspect)
{
    struct Case {
        MediaKind kind;
        double seconds;
        std::int64_t rate;
        std::int64_t frames;
    };
    const Case cases[] = {
        {MediaKind::image, 10, 30, 0}, {MediaKind::image, 0, 24, 0}, {MediaKind::video, 2.0, 30, 60},
        {MediaKind::video, 4.1, 30, 123}, {MediaKind::video, 0.99, 30, 29}, {MediaKind::audio, 0, 30, 1},
        {MediaKind::audio, -5, 30, 1}, {MediaKind::video, std::nan(""), 30, 1},
        {MediaKind::video, 1e300, 30, std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        MediaItem item = fixtures::video(1, c.seconds);
        item.kind = c.kind;
        EXPECT_EQ(item.frameCount(c.rate), c.frames) << c.seconds;
    }
    MediaItem item = fixtures::video(1);
    EXPECT_DOUBLE_EQ(item.aspectRatio(), 1920.0 / 1080.0);
    item.pixelHeight = 0;
    EXPECT_EQ(item.aspectRatio(), 16.0 / 9.0);
    EXPECT_EQ(rawValue(MediaKind::audio), "audio");
    EXPECT_FALSE(enumFromRawValue<MediaKind>("Video"));
    EXPECT_EQ(enumFromRawValue<MediaKind>("image"), MediaKind::image);
}

} // namespace
} // namespace projectTests
} // namespace ravelmoss
