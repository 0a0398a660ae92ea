#include "core/media/PersonMatte.h"
#include "core/media/tests/MediaTesting.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <gtest/gtest.h>

namespace personMatteTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;
using av::fixtures::Movie;
using vision::testing::ScriptedPersonMask;

namespace {

TimeRange span(double from, double to)
{
    return TimeRange::fromStartEnd(Time::fromSeconds(from, 600), Time::fromSeconds(to, 600));
}

// Limited-range luma of a grey matte code, as the writer stores it.
double lumaOfGrey(double grey)
{
    return 16 + grey * 219 / 255;
}

} // namespace

TEST(PersonMatte, SizeAndBitRateFollowTheSourcesShape)
{
    const struct {
        Size display;
        int width;
    } cases[] = {
        {{1920, 1080}, 682}, {{1080, 1920}, 216}, {{640, 480}, 512}, {{500, 500}, 384},
        {{2, 0}, 768},        // a height of 0 counts as 1
        {{64000, 1}, 8192},   // bounded, so that the writer can make it
    };
    for (const auto& c : cases)
        EXPECT_EQ(PersonMatte::width(c.display), c.width) << c.display.width << "×" << c.display.height;
    EXPECT_EQ(PersonMatte::bitRate(30, 682), 1571328);
    EXPECT_EQ(PersonMatte::bitRate(0, 682), 52377);
    EXPECT_EQ(PersonMatte::bitRate(std::nan(""), 682), 52377);
}

TEST(PersonMatte, RangesWidenToWholeSecondsWithinTheTrack)
{
    LoadedMedia ten;
    ten.videoTimeRange = span(0, 10);
    EXPECT_EQ(PersonMatte::widenedRange(span(3.4, 5.2), ten), TimeRange::fromStartEnd(Time(2, 1), Time(7, 1)));
    EXPECT_EQ(PersonMatte::widenedRange(span(0.3, 9.5), ten), TimeRange::fromStartEnd(Time(0, 1), Time(10, 1)));
    LoadedMedia fourteen;
    fourteen.videoTimeRange = span(0, 14);
    EXPECT_EQ(PersonMatte::widenedRange(span(12.3, 15.2), fourteen), TimeRange::fromStartEnd(Time(11, 1), Time(14, 1)));
    LoadedMedia late;
    late.videoTimeRange = span(2.5, 8);
    EXPECT_EQ(PersonMatte::widenedRange(span(3.0, 4.0), late), TimeRange::fromStartEnd(Time(5, 2), Time(5, 1)));
    EXPECT_FALSE(PersonMatte::widenedRange(TimeRange{Time::indefinite(), Time(1, 1)}, ten).isValid());
}

TEST(PersonMatte, EveryFrameInTheRangeHoldsItsMaskOnATimeLineFromZero)
{
    Folder folder;
    Movie spec; // 64 × 36, 30 frames at 30 per second
    auto source = open(movie(folder, "people.mov", spec));
    ASSERT_TRUE(source);
    // Frame by frame: a person everywhere, nobody, then half grey.
    ScriptedPersonMask detector({ScriptedPersonMask::flat(8, 6, 255), std::nullopt, ScriptedPersonMask::flat(16, 9, 128)});
    const TimeRange range = span(0.5, 1.0);
    auto made = PersonMatte::make(source, range, folder / "Mattes", detector);
    ASSERT_TRUE(made.ok()) << errorDescription(made.error());
    EXPECT_EQ(made->sourceRange, range);
    EXPECT_EQ(made->media->id, source->id);
    EXPECT_EQ(made->media->displaySize, (Size{682, 384}));

    // Source frames 15…29 (times 0.5 … 29/30): fifteen matte frames, each at
    // its source time less 0.5 s.
    const auto frames = decodeFrames(*made->media);
    ASSERT_EQ(frames.size(), 15u);
    ASSERT_EQ(detector.shown().size(), 15u);
    for (std::size_t k = 0; k < frames.size(); ++k)
        EXPECT_NEAR(frames[k].time, double(k) / 30, 1e-3) << k;
    EXPECT_NEAR(frames[0].mean, lumaOfGrey(255), 2);
    EXPECT_NEAR(frames[1].mean, lumaOfGrey(0), 2);
    EXPECT_NEAR(frames[2].mean, lumaOfGrey(128), 2);
    EXPECT_NEAR(frames[14].mean, lumaOfGrey(128), 2);
    EXPECT_EQ(made->media->videoTimeRange.start, Time::zero());
    EXPECT_NEAR(made->media->videoTimeRange.duration.seconds(), 0.5, 1e-3);
    // The detector saw upright frames of the source's own size.
    EXPECT_EQ(detector.shown()[0], (Rect{0, 0, 64, 36}));

    // The same range again opens the cache: nothing is read or written.
    ScriptedPersonMask second;
    auto again = PersonMatte::make(source, range, folder / "Mattes", second);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(second.shown().empty());
    EXPECT_EQ(Folder::names(folder / "Mattes").size(), 1u);
}

TEST(PersonMatte, AMidFrameStartKeepsTheSourceTimingFromZero)
{
    Folder folder;
    Movie spec;
    spec.frameCount = 12;
    auto source = open(movie(folder, "clip.mov", spec));
    ASSERT_TRUE(source);
    ScriptedPersonMask detector({ScriptedPersonMask::flat(4, 4, 255)});
    // 0.11 s falls inside frame 3 (0.1 … 0.1333): frame 4 is the first whose
    // time lies in the range; it is shown from zero, so that the matte's time
    // line starts with its clip's, and frame 5 at its own time, 0.0567 s.
    auto made = PersonMatte::make(source, span(0.11, 0.4), folder.path(), detector);
    ASSERT_TRUE(made.ok()) << errorDescription(made.error());
    const auto frames = decodeFrames(*made->media);
    ASSERT_EQ(frames.size(), 8u); // frames 4…11
    EXPECT_EQ(frames[0].time, 0.0);
    EXPECT_NEAR(frames[1].time, 5.0 / 30 - 0.11, 2e-3);
    EXPECT_NEAR(frames[7].time, 11.0 / 30 - 0.11, 2e-3);
    EXPECT_EQ(made->media->videoTimeRange.start, Time::zero());
    EXPECT_NEAR(made->media->videoTimeRange.duration.seconds(), 0.29, 2e-3);
}

TEST(PersonMatte, TurnedSourcesAreMattedUpright)
{
    Folder folder;
    const struct {
        std::array<int, 4> transform;
        int width;
    } cases[] = {
        {{0, 1, -1, 0}, 216},  // turned a quarter
        {{0, 1, 1, 0}, 216},   // transposed: a mirrored quarter turn
        {{0, -1, -1, 0}, 216}, // anti-transposed
        {{-1, 0, 0, -1}, 682}, // half a turn
    };
    int n = 0;
    for (const auto& c : cases) {
        Movie spec;
        spec.frameCount = 3;
        spec.transform = c.transform;
        auto source = open(movie(folder, "turned" + std::to_string(n++) + ".mov", spec));
        ASSERT_TRUE(source);
        ScriptedPersonMask detector;
        auto made = PersonMatte::make(source, span(0, 0.1), folder / "Mattes", detector);
        ASSERT_TRUE(made.ok()) << errorDescription(made.error());
        EXPECT_EQ(made->media->displaySize, (Size{double(c.width), 384}));
        ASSERT_FALSE(detector.shown().empty());
        EXPECT_EQ(detector.shown()[0].size(), source->displaySize);
        // Nothing found: black.
        EXPECT_NEAR(decodeFrames(*made->media)[0].mean, lumaOfGrey(0), 2);
    }
}

TEST(PersonMatte, FailuresNameTheSourceAndLeaveNoFileBehind)
{
    Folder folder;
    auto sound = open(wav(folder, "voice.wav", 1, 4800, [](std::int64_t) { return 0.0; }));
    ASSERT_TRUE(sound);
    ScriptedPersonMask detector;
    auto refused = PersonMatte::make(sound, span(0, 0.1), folder / "Mattes", detector);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(errorDescription(refused.error()), "\u201Cvoice.wav\u201D couldn't be read to find the people in it.");

    // A movie that went away after it was opened: reading fails part way,
    // and the reader's own error is what the user is told.
    const std::string path = movie(folder, "gone.mov", Movie{});
    auto source = open(path);
    ASSERT_TRUE(source);
    fs::remove(path);
    auto unreadable = PersonMatte::make(source, span(0, 1), folder / "Mattes", detector);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), MediaError(av::AssetReaderError::unreadable));
    EXPECT_EQ(errorDescription(unreadable.error()), "The media couldn't be read.");
    EXPECT_TRUE(Folder::names(folder / "Mattes").empty());

    // Cancelled: no file at all.
    std::atomic<bool> cancel{true};
    auto fresh = open(movie(folder, "fresh.mov", Movie{}));
    auto cancelled = PersonMatte::make(fresh, span(0, 1), folder / "Cancelled", detector, &cancel);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), MediaError(av::AssetWriterError::cancelled));
    EXPECT_TRUE(Folder::names(folder / "Cancelled").empty());
}

} // namespace personMatteTests
