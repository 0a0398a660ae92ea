/*
 * Samples the look of a title at chosen timeline frames: opacity, offset, scale, blur and the
 * share of text shown. Most tests place a 100-frame title at frame 1000 and ask for single frames,
 * so a case written as t means timeline frame 1000 + t. Fades and in and out animations are tried
 * first, then effects that take over the entrance or the exit, then extreme numbers that must
 * still give finite results. Asking for an appearance keeps nothing between calls, so frames can
 * be sampled in any order.
 */
#include "core/model/TextOverlay.h"
#include "core/model/TitleAppearance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace titleAppearanceTests {
namespace {

using K = TextEffectKind;

// Small numbers give distinct ids: n goes into the last byte and the rest stays zero.
UUID idNumber(int n)
{
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

// A 100-frame title starting at timeline frame 1000.
TextOverlay title(std::int64_t fadeIn = 0, std::int64_t fadeOut = 0)
{
    TextOverlay t = TextOverlay::make(idNumber(1), 1000, 100, "Title");
    t.fadeIn = fadeIn;
    t.fadeOut = fadeOut;
    return t;
}

TEST(TitleAppearance, FadesInAndOut)
{
    TextOverlay faded = title(10, 10);
    struct Case {
        std::int64_t t;
        double opacity;
    };
    // A fade of 10 frames is divided into 11 steps, so its first frame is already visible at 1/11
    // and its last is at 10/11, with full opacity one frame later. The fade-out mirrors this from
    // frame 90. Outside the title's 100 frames the opacity is 0.
    const Case cases[] = {{-5, 0},        {0, 1.0 / 11}, {9, 10.0 / 11}, {10, 1}, {50, 1},
                          {89, 1},        {90, 10.0 / 11}, {99, 1.0 / 11}, {100, 0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(faded.appearance(1000 + c.t).opacity, c.opacity, 1e-12) << c.t;
        EXPECT_NEAR(faded.opacityAt(1000 + c.t), c.opacity, 1e-12) << c.t;
    }
    EXPECT_EQ(title().appearance(1050), TitleAppearance::identity());
    TextOverlay dimmed = title();
    dimmed.opacity = 0.5;
    dimmed.rotation = -4;
    EXPECT_EQ(dimmed.appearance(1050).opacity, 0.5);
    EXPECT_EQ(dimmed.appearance(1050).rotation, -4);
}

TEST(TitleAppearance, SlidesPopsAndTypewriter)
{
    TextOverlay slide = title(10, 10);
    slide.animationIn = TitleAnimation::slideUp;
    TitleAppearance first = slide.appearance(1000);
    // At the first frame progress is 1/11, and the remaining 10/11 is cubed, so the title starts
    // fast and settles gently. At frame 4 the remainder is 6/11, which gives 0.08 × 0.162 =
    // 0.0130.
    EXPECT_NEAR(first.offsetY, 0.08 * std::pow(10.0 / 11, 3), 1e-12);
    EXPECT_NEAR(first.offsetY, 0.0601, 1e-4);
    EXPECT_NEAR(first.opacity, 0.0909, 1e-4);
    EXPECT_NEAR(slide.appearance(1004).offsetY, 0.0130, 1e-4);
    EXPECT_EQ(slide.appearance(1010).offsetY, 0);

    struct Direction {
        TitleAnimation animation;
        double inX, inY, outX, outY;
    };
    // The numbers are signs for the offset, with positive y pointing down. A title keeps its
    // direction of travel: slideUp comes in from below (+1) and leaves upwards (-1).
    const Direction directions[] = {
        {TitleAnimation::slideUp, 0, 1, 0, -1},
        {TitleAnimation::slideDown, 0, -1, 0, 1},
        {TitleAnimation::slideLeft, 1, 0, -1, 0},
        {TitleAnimation::slideRight, -1, 0, 1, 0},
    };
    const double r = 0.08 * std::pow(10.0 / 11, 3);
    for (const Direction& d : directions) {
        TextOverlay t = title(10, 10);
        t.animationIn = d.animation;
        t.animationOut = d.animation;
        EXPECT_NEAR(t.appearance(1000).offsetX, d.inX * r, 1e-12);
        EXPECT_NEAR(t.appearance(1000).offsetY, d.inY * r, 1e-12);
        // Frame 99 is the last one, with 10/11 of the exit done, so the distance matches that of
        // the first frame.
        EXPECT_NEAR(t.appearance(1099).offsetX, d.outX * r, 1e-12);
        EXPECT_NEAR(t.appearance(1099).offsetY, d.outY * r, 1e-12);
    }

    // A fade-in of 3 frames gives steps of a quarter, which puts the samples at round progress
    // values. The scale starts at 0.6 and overshoots 1 before it settles.
    TextOverlay pop = title(3, 0);
    pop.animationIn = TitleAnimation::pop;
    EXPECT_NEAR(pop.appearance(1001).scale, 1.03508, 1e-5); // p = 0.5, past full size
    EXPECT_NEAR(pop.appearance(1001).opacity, 1, 1e-12);
    EXPECT_NEAR(pop.appearance(1000).scale, 0.92696, 1e-5); // p = 0.25
    EXPECT_NEAR(pop.appearance(1000).opacity, 0.75, 1e-12);
    EXPECT_NEAR(pop.appearance(999).scale, 0.6, 1e-12); // p = 0
    EXPECT_EQ(pop.appearance(999).opacity, 0);

    TextOverlay typed = title(4, 9);
    typed.animationIn = TitleAnimation::typewriter;
    typed.animationOut = TitleAnimation::typewriter;
    // The typewriter uncovers text instead of fading it: 1/5 on the first of 4 frames, and 1/10
    // left on the last of 9, with opacity at 1 throughout.
    EXPECT_NEAR(typed.appearance(1000).visibleFraction, 0.2, 1e-12);
    EXPECT_EQ(typed.appearance(1000).opacity, 1);
    EXPECT_EQ(typed.appearance(1004).visibleFraction, 1);
    EXPECT_NEAR(typed.appearance(1099).visibleFraction, 0.1, 1e-12);
    EXPECT_EQ(typed.appearance(1099).opacity, 1);
}

TEST(TitleAppearance, EntranceAndExitEffects)
{
    TextOverlay entering = title(10, 0);
    entering.effects = std::vector<TextEffect>{TextEffect::make(idNumber(2), K::pop, 20, 10, 0)};
    // The pop starts at frame 20, so the title stays hidden until then. At frame 5 the fade-in
    // alone would have given 6/11.
    for (std::int64_t t : {-1, 0, 5, 19})
        EXPECT_EQ(entering.appearance(1000 + t).opacity, 0) << t;
    // The fade-in never applies once an entrance effect brings the title in.
    EXPECT_EQ(entering.appearance(1020).opacity, 1);

    TextOverlay dusting = title();
    dusting.effects = std::vector<TextEffect>{TextEffect::make(idNumber(2), K::dustAway, 50, 30, 0)};
    // The effect covers frames 50 to 79. The title is gone from 80 on, although its own span runs
    // to 99.
    EXPECT_EQ(dusting.appearance(1079).opacity, 1);
    EXPECT_EQ(dusting.appearance(1080).opacity, 0);
    EXPECT_EQ(dusting.appearance(1099).opacity, 0);

    TextOverlay zooming = title(0, 10);
    zooming.effects = std::vector<TextEffect>{TextEffect::make(idNumber(2), K::zoomThrough, 0, 40, 0)};
    // zoomThrough works as an exit too: its last frame is 39, and the title does not return
    // afterwards.
    EXPECT_EQ(zooming.appearance(1039).opacity, 1);
    EXPECT_EQ(zooming.appearance(1040).opacity, 0);
    EXPECT_EQ(zooming.appearance(1095).opacity, 0); // the fade-out keeps it at 0

    TextOverlay moved = title();
    TextEffect move = TextEffect::make(idNumber(3), K::move, 0, 10, 0);
    move.move = TitleMove{0.7, 0.5, Easing::linear};
    moved.effects = std::vector<TextEffect>{move};
    // The move goes from the centre at 0.5 to 0.7 in 10 frames. Halfway the offset is 0.1; after
    // the end it holds at the full 0.2.
    EXPECT_NEAR(moved.appearance(1005).offsetX, 0.1, 1e-12);
    EXPECT_NEAR(moved.appearance(1050).offsetX, 0.2, 1e-12);
}

TEST(TitleAppearance, WholeTitleFlyFromCamera)
{
    TextOverlay flying = title();
    flying.effects = std::vector<TextEffect>{TextEffect::make(idNumber(2), K::flyFromCamera, 0, 60, 15)};
    TitleAppearance start = flying.appearance(1000);
    // The title starts at 8 times its size, reaches full size when the 15-frame entrance is over,
    // then shrinks slowly to 0.88 on the effect's last frame, 59, and stays there.
    EXPECT_NEAR(start.scale, 8, 1e-9);
    EXPECT_NEAR(start.opacity, 0.4444, 1e-4);
    EXPECT_NEAR(start.zoomBlur, 0.3144, 1e-4);
    EXPECT_NEAR(flying.appearance(1001).scale, 4.209, 1e-3);
    EXPECT_NEAR(flying.appearance(1015).scale, 1, 1e-9);
    EXPECT_EQ(flying.appearance(1015).zoomBlur, 0);
    EXPECT_NEAR(flying.appearance(1030).scale, 0.9556, 1e-4);
    EXPECT_NEAR(flying.appearance(1059).scale, 0.88, 1e-9);
    EXPECT_NEAR(flying.appearance(1099).scale, 0.88, 1e-9);

    (*flying.effects)[0].parameters["by"] = 2; // by word: drawn per unit, not here
    EXPECT_EQ(flying.appearance(1000), TitleAppearance::identity());

    (*flying.effects)[0].parameters["by"] = 0;
    (*flying.effects)[0].parameters["start"] = 0; // a start size a file may hold
    // Frame 3 lies inside the entrance, where the start size takes part in the result. A size of 0
    // must not turn the scale or the blur into NaN or infinity.
    TitleAppearance guarded = flying.appearance(1003);
    EXPECT_TRUE(std::isfinite(guarded.scale) && std::isfinite(guarded.zoomBlur));
}

TEST(TitleAppearance, NeverNonFinite)
{
    TextOverlay absurd = title(10, 10);
    // 1e308 is finite but close to the largest double, so merely doubling it overflows. Several
    // such values together test the result after they are combined.
    absurd.opacity = 1e308;
    absurd.rotation = 1e308;
    absurd.animationIn = TitleAnimation::pop;
    TextEffect fly = TextEffect::make(idNumber(2), K::flyFromCamera, 0, 60, 15);
    fly.parameters["drift"] = -1e308;
    fly.parameters["start"] = 1e308;
    absurd.effects = std::vector<TextEffect>{fly};
    // The frames cover the time before the title, its first two frames, the end of the entrance,
    // the middle, the effect's last frame and the title's last frame.
    for (std::int64_t t : {-1, 0, 1, 14, 30, 59, 99}) {
        TitleAppearance a = absurd.appearance(1000 + t);
        for (double field : {a.opacity, a.offsetX, a.offsetY, a.scale, a.rotation, a.zoomBlur, a.visibleFraction})
            EXPECT_TRUE(std::isfinite(field)) << t;
    }
    // Frames at the ends of the integer range are defined.
    TextOverlay far = title(10, 10);
    // Subtracting the start of 1000 from the smallest integer would overflow, which is undefined
    // behaviour for signed numbers.
    EXPECT_EQ(far.appearance(std::numeric_limits<std::int64_t>::min()).opacity, 0);
    EXPECT_EQ(far.appearance(std::numeric_limits<std::int64_t>::max()).opacity, 0);
}

} // namespace
} // namespace titleAppearanceTests
} // namespace ravelmoss
