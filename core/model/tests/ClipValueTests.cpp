/*
 * Checks the values that clips, audio clips and overlays work out from their stored fields:
 * playback speed, source ranges, crop, ducking, placement and opacity. Fields may hold anything a
 * file contains; limits are applied when a derived value is asked for, and the stored number is
 * left as it was. Most tests set fields on a small clip and compare the results with hand-worked
 * numbers. Exact comparison is used where the result must be exact, and a tolerance where
 * floating-point steps may round.
 */
#include "core/model/AudioClip.h"
#include "core/model/Clip.h"
#include "core/model/JSON.h"
#include "core/model/OverlayClip.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace clipValueTests {
namespace {

using fixtures::id;

Clip clip(std::int64_t sourceStart, std::int64_t duration, std::optional<double> speed = std::nullopt)
{
    Clip c(id(1), id(2), sourceStart, duration);
    c.speed = speed;
    return c;
}

TEST(Clip, SpeedIsClampedWhereItIsUsed)
{
    struct Case {
        std::optional<double> stored;
        double played;
    };
    // Speeds are held between 0.1 and 20, and a missing one means 1. NaN needs a case of its own,
    // since it compares false with both limits and a plain clamp would let it through.
    const Case cases[] = {{std::nullopt, 1}, {0.05, 0.1}, {50, 20}, {0, 0.1}, {-3, 0.1}, {2, 2},
                          {std::nan(""), 1}, {INFINITY, 20}};
    for (const Case& c : cases) {
        EXPECT_EQ(clip(0, 10, c.stored).playbackSpeed(), c.played);
        AudioClip audio(id(1), id(2), 0, 10, 0, 0, AudioRole::music);
        audio.speed = c.stored;
        EXPECT_EQ(audio.playbackSpeed(), c.played);
    }
    // The stored value stays as read.
    const auto back = decodeJSON<Clip>(encodeJSON(clip(0, 10, 50.0)).value());
    EXPECT_EQ(back->speed, 50.0);
}

TEST(Clip, SourceFrameArithmetic)
{
    // Durations are rounded: 25 × 1.5 = 37.5 gives 38, and 5 × 0.1 = 0.5 gives 1.
    EXPECT_EQ(clip(0, 25, 1.5).sourceDuration(), 38);
    EXPECT_EQ(clip(0, 5, 0.1).sourceDuration(), 1);
    // Frame positions are rounded down, as 3 × 1.5 = 4.5 giving 4 shows. But 100 × 0.29 comes out
    // just below 29 in floating point, so a bare floor would return 28 and show the wrong frame.
    EXPECT_EQ(clip(0, 0, 0.29).sourceFrame(100), 29);
    EXPECT_EQ(clip(0, 0, 0.1).sourceFrame(30), 3);
    EXPECT_EQ(clip(0, 0, 1.5).sourceFrame(3), 4);
    Clip frozen = clip(7, 40);
    frozen.freezeFrame = true;
    // A frozen clip still counts its 40 frames as source length, so its end is 47, yet no offset
    // advances the picture: frame 12 shows source frame 7.
    EXPECT_EQ(frozen.sourceDuration(), 40);
    EXPECT_EQ(frozen.sourceFrames(40), 0);
    EXPECT_EQ(frozen.sourceEnd(), 47);
    EXPECT_EQ(frozen.sourceFrame(12), 7);
    Clip reversed = clip(10, 20);
    reversed.reversed = true;
    // The clip covers frames 10 to 29 of 100. Counted from the other end, frame 29 is 100 - 1 - 29
    // = 70, so the same pictures play forwards from 70.
    const Clip view = reversed.reversedView(100);
    EXPECT_EQ(view.sourceStart, 70);
    EXPECT_FALSE(view.reversed);
    // Absurd values from a damaged file saturate instead of overflowing.
    const Clip huge = clip(std::numeric_limits<std::int64_t>::max() - 5, std::numeric_limits<std::int64_t>::max(), 20);
    EXPECT_EQ(huge.sourceEnd(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(huge.sourceFrame(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

TEST(Clip, SegmentsAgainstTheMedia)
{
    struct Case {
        std::int64_t sourceStart, duration;
        std::optional<double> speed;
        std::int64_t media;
        ClipSegments segments;
    };
    // The five numbers are the frames held at the head, those that play, those held at the tail,
    // the first source frame played or held, and the source frames used. At speed 2, a 100-frame
    // medium lasts 50 of 60 frames and the last 10 are held. Starting 5 source frames early at
    // half speed needs 10 held frames, more than the clip's 8, so nothing plays. With a start of
    // 120, all 30 frames hold the last frame, 99. The 0.7 row needs 21 / 0.7 to count as exactly
    // 30 despite rounding.
    const Case cases[] = {
        {0, 100, {}, 100, {0, 100, 0, 0, 100}},
        {0, 150, {}, 100, {0, 100, 50, 0, 100}},
        {0, 60, 2.0, 100, {0, 50, 10, 0, 100}},
        {-10, 50, {}, 100, {10, 40, 0, 0, 40}},
        {120, 30, {}, 100, {0, 0, 30, 99, 0}},
        {0, 10, 0.5, 100, {0, 10, 0, 0, 5}},
        {-5, 8, 0.5, 100, {8, 0, 0, 0, 0}},
        {0, 40, 0.7, 21, {0, 30, 10, 0, 21}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip(c.sourceStart, c.duration, c.speed).segments(c.media), c.segments)
            << c.sourceStart << " " << c.duration;
    Clip frozen = clip(0, 40);
    frozen.freezeFrame = true;
    // All frames of a frozen clip count as held at the tail, and none of the source is used.
    EXPECT_EQ(frozen.segments(100), (ClipSegments{0, 0, 40, 0, 0}));
}

TEST(Clip, CropAtAnOffset)
{
    Clip c = clip(0, 100);
    EXPECT_FALSE(c.cropAt(10, 16.0 / 9, 16.0 / 9));
    c.crop = CropRect{0.1, 0.1, 0.5, 0.5};
    EXPECT_EQ(c.cropAt(10, 16.0 / 9, 16.0 / 9), c.crop);
    // With no crop stored, the move has to start from the filling rectangle.
    c.crop.reset();
    c.cropMove = CropMove{{0.25, 0.25, 0.5, 0.5}, 10, 20, Easing::linear};
    // Before the move: the filling rectangle of a 4:3 picture in a 16:9 frame.
    EXPECT_EQ(c.cropAt(5, 4.0 / 3, 16.0 / 9), (CropRect{0, 0.125, 1, 0.75}));
    // The move starts at 10 and lasts 20, so frame 30 is the first to show its end exactly.
    EXPECT_EQ(c.cropAt(30, 4.0 / 3, 16.0 / 9), (CropRect{0.25, 0.25, 0.5, 0.5}));
}

TEST(AudioClip, DerivedValues)
{
    AudioClip a(id(1), id(2), 0, 30, 0, 0, AudioRole::music);
    a.speed = 1.5;
    EXPECT_EQ(a.sourceDuration(), 45);
    a.duration = 10;
    a.speed = 0.25;
    // 10 × 0.25 = 2.5 rounds up to 3.
    EXPECT_EQ(a.sourceDuration(), 3);
    a.duration = 7;
    a.speed = 25;
    // The speed 25 counts as 20 here too: 7 × 20 = 140.
    EXPECT_EQ(a.sourceDuration(), 140);
    struct Case {
        AudioRole role;
        std::optional<double> duck;
        double level;
    };
    // Music without a stored value is ducked to 0.25, and stored values are held between 0 and 1.
    // NaN becomes 0, unlike a NaN speed, which becomes 1. A voice stays at full level whatever is
    // stored.
    const Case cases[] = {{AudioRole::music, std::nullopt, 0.25}, {AudioRole::music, 0.5, 0.5},
                          {AudioRole::music, 1.5, 1.0},           {AudioRole::music, -0.2, 0.0},
                          {AudioRole::music, std::nan(""), 0.0},  {AudioRole::voice, 0.1, 1.0}};
    for (const Case& c : cases) {
        a.role = c.role;
        a.duck = c.duck;
        EXPECT_EQ(a.duckLevel(), c.level);
    }
    // A voice keeps and writes its duck; a present 1 is written.
    a.role = AudioRole::voice;
    a.duck = 1;
    const auto written = nlohmann::json::parse(encodeJSON(a).value());
    EXPECT_EQ(written["duck"], 1.0);
    const AudioClip fresh(id(1), id(2), 0, 30, 0, 0, AudioRole::voice);
    // Eleven keys for a clip on which no optional value was set; an optional written while empty
    // would raise the count.
    EXPECT_EQ(nlohmann::json::parse(encodeJSON(fresh).value()).size(), 11u);
    EXPECT_EQ(displayName(AudioRole::voice), "Voice");
}

TEST(OverlayClip, PlaceAndOpacityOverTime)
{
    OverlayClip o(id(1), id(2), 0, 100, 100, 0, OverlayFrame{0.5, 0.5, 0.2});
    EXPECT_EQ(o.frameAt(0), o.frame);
    EXPECT_EQ(o.frameAt(1000), o.frame);
    // A move of length 0 jumps at its start frame. frameAt counts from the start of the overlay,
    // so frame 10 is meant here although the overlay starts at 100.
    o.move = OverlayMove{{0.7, 0.1, 0.8}, 10, 0, Easing::linear};
    EXPECT_EQ(o.frameAt(9), o.frame);
    EXPECT_EQ(o.frameAt(10), o.move->end);
    o.move = OverlayMove{{0.7, 0.1, 0.8}, 0, 10, Easing::linear};
    const OverlayFrame half = o.frameAt(5);
    // The width grows geometrically, √(0.2 × 0.8) = 0.4 halfway, while the centre moves linearly.
    // A CropRect differs: its centre follows the width.
    EXPECT_NEAR(half.width, 0.4, 1e-12);
    EXPECT_NEAR(half.centerX, 0.6, 1e-12);
    EXPECT_NEAR(half.centerY, 0.3, 1e-12);
    EXPECT_EQ(o.frameAt(-3), o.frame);
    EXPECT_EQ(o.frameAt(10), o.move->end);

    OverlayClip f(id(1), id(2), 0, 100, 100, 0, OverlayFrame::full());
    f.opacity = 0.8;
    f.fadeIn = 9;
    f.fadeOut = 4;
    // opacityAt takes timeline frames, unlike frameAt, and this overlay covers 100 to 199. A fade
    // of 9 frames rises in tenths, so the first frame has 0.1 × 0.8 = 0.08 and frame 109 is the
    // first at full opacity. The fade out of 4 falls in fifths, leaving 0.8 / 5 = 0.16 on the last
    // frame.
    EXPECT_NEAR(f.opacityAt(100), 0.08, 1e-12);
    EXPECT_NEAR(f.opacityAt(109), 0.8, 1e-12);
    EXPECT_NEAR(f.opacityAt(199), 0.16, 1e-12);
    EXPECT_NEAR(f.opacityAt(196), 0.64, 1e-12);
    EXPECT_NEAR(f.opacityAt(195), 0.8, 1e-12);
    EXPECT_EQ(f.opacityAt(50), 0.0);
    OverlayClip shortOne(id(1), id(2), 0, 3, 0, 0, OverlayFrame::full());
    shortOne.fadeIn = 5;
    shortOne.fadeOut = 5;
    // Two fades of 5 frames overlap within 3 frames, so neither gets to its end and no frame may
    // reach full opacity.
    for (std::int64_t frame = 0; frame < 3; ++frame)
        EXPECT_LT(shortOne.opacityAt(frame), 1.0);
    OverlayClip plain(id(1), id(2), 0, 3, 10, 0, OverlayFrame::full());
    plain.opacity = 0.6;
    // Without fades the stored opacity is returned even for frames outside the overlay; with them,
    // as at frame 50 above, the result there is 0.
    EXPECT_EQ(plain.opacityAt(-100), 0.6);
    EXPECT_EQ(plain.opacityAt(11), 0.6);
    // Adding 1 to this fade length, or subtracting this start from the frame, would overflow
    // 64-bit integers. Only a finite result is asked for.
    plain.fadeIn = std::numeric_limits<std::int64_t>::max();
    plain.start = std::numeric_limits<std::int64_t>::min();
    EXPECT_TRUE(std::isfinite(plain.opacityAt(std::numeric_limits<std::int64_t>::max())));
}

TEST(OverlayClip, GeometryOfPlacementCornersAndShadow)
{
    struct Case {
        double aspect, width, height;
        OverlayFrame frame;
    };
    // The overlay sits bottom right, 4% of the frame's shorter side from both edges, and is 0.35
    // of the frame wide. In the last row that width would make a 9:16 picture taller than the
    // frame, so its height is held to half the frame: 540 high and 303.75 wide, which is
    // 0.158203125 of 1920.
    const Case cases[] = {
        {16.0 / 9, 1920, 1080, {0.8025, 0.785, 0.35}},
        {16.0 / 9, 1080, 1920, {0.785, 0.92212890625, 0.35}},
        {9.0 / 16, 1920, 1080, {0.8983984375, 0.71, 0.158203125}},
    };
    for (const Case& c : cases) {
        OverlayClip o(id(1), id(2), 0, 10, 0, 0, OverlayFrame::full());
        o.move = OverlayMove{};
        o.crop = CropRect{};
        o.opacity = 0.5;
        // Resetting the placement also drops the move and the crop, but leaves the opacity alone.
        o.resetPlacement(c.aspect, c.width, c.height);
        EXPECT_NEAR(o.frame.centerX, c.frame.centerX, 1e-12);
        EXPECT_NEAR(o.frame.centerY, c.frame.centerY, 1e-12);
        EXPECT_NEAR(o.frame.width, c.frame.width, 1e-12);
        EXPECT_FALSE(o.move);
        EXPECT_FALSE(o.crop);
        EXPECT_EQ(o.opacity, 0.5);
    }
    const auto rect = OverlayFrame{0.8025, 0.785, 0.35}.rect(1920, 1080, 16.0 / 9);
    EXPECT_NEAR(rect.width, 672, 1e-9);
    EXPECT_NEAR(rect.height, 378, 1e-9);
    // The margins are 43.2 on both sides, 4% of 1080.
    EXPECT_NEAR(1920 - rect.x - rect.width, 43.2, 1e-9);
    EXPECT_NEAR(1080 - rect.y - rect.height, 43.2, 1e-9);

    OverlayClip o(id(1), id(2), 0, 10, 0, 0, OverlayFrame::full());
    o.corners = 40;
    // The stored radius is scaled, 40 × 0.5 = 20, and then capped at half the shorter side, 30 for
    // a 100 × 60 picture. Beyond that, neighbouring corners would overlap.
    EXPECT_EQ(o.cornerRadius(100, 60, 0.5), 20);
    o.corners = 1000;
    EXPECT_EQ(o.cornerRadius(100, 60, 0.5), 30);
    o.corners = -5;
    EXPECT_EQ(o.cornerRadius(100, 60, 0.5), 0);
    o.corners.reset();
    EXPECT_EQ(o.cornerRadius(100, 60, 0.5), 0);
    o.shadowRadius = 10;
    EXPECT_EQ(o.shadow(2), (OverlayClip::Shadow{20, 4}));
    o.shadowRadius = 0;
    // A radius of 0 gives no shadow at all, not one of size 0.
    EXPECT_FALSE(o.shadow(2));
    o.crop = CropRect{0, 0, 0.5, 1};
    EXPECT_DOUBLE_EQ(o.visibleAspect(16.0 / 9), 8.0 / 9);
    o.crop = CropRect{0, 0, 0.5, 0};
    // A crop of no height would mean dividing by zero, so the aspect of the uncropped picture is
    // used.
    EXPECT_DOUBLE_EQ(o.visibleAspect(16.0 / 9), 16.0 / 9);
}

} // namespace
} // namespace clipValueTests
} // namespace ravelmoss
