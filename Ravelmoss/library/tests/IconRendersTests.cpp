/*
 * Renders icons of the three sorts, title, effect and transition, and checks a few pixels of each,
 * so that a picture drawn without its effect or its letters is noticed. A second test needs no
 * rendering: it reads the inputs chosen for an effect's icon and compares them with a table.
 * Colours are compared within tolerances, while sizes and set-up values other than the shift must
 * match exactly.
 */
#include "Ravelmoss/library/IconRenders.h"

#include "Ravelmoss/library/SamplePictures.h"
#include "Ravelmoss/library/tests/TileProbes.h"

#include "core/model/TitlePreset.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace iconRendersTests {
namespace {

using testing::drawTile;
using testing::expectProbes;
using testing::Probe;

TEST(IconRenders, IconsComeFromTheRenderers)
{
    const IconRenders icons(2);
    // A title style: over the grey gradient, lighter at the top (0.3 grey is
    // sRGB 77, 0.15 is 38), with white letters in the middle.
    auto title = icons.renderTitleIcon(TitlePreset::all().front().make);
    ASSERT_TRUE(title.has_value());
    ASSERT_EQ(title->size(), QSize(320, 180));
    expectProbes(*title, {{"top", 3, 1, QColor(77, 77, 77), 6}, {"bottom", 3, 178, QColor(38, 38, 38), 6}});
    // Counting light pixels over the middle 240 × 120 area avoids tying the test to the shape or
    // place of a letter. The gradient alone adds nothing, as its greys stay near 77 or below.
    int bright = 0;
    for (int x = 40; x < 280; ++x)
        for (int y = 30; y < 150; ++y)
            bright += title->pixelColor(x, y).lightness() > 200;
    EXPECT_GT(bright, 100) << "the title's letters are drawn";

    // A colourless look: the mono icon has no colour left.
    auto mono = icons.renderEffectIcon(EffectKind::mono);
    ASSERT_TRUE(mono.has_value());
    for (auto [x, y] : {std::pair{20, 20}, {160, 90}, {300, 170}}) {
        const QColor c = mono->pixelColor(x, y);
        EXPECT_NEAR(c.red(), c.green(), 4);
        EXPECT_NEAR(c.green(), c.blue(), 4);
    }
    // The uncoloured sample is the control for the mono check above: had the sample been grey to
    // begin with, equal channels would prove nothing about the effect.
    auto sample = SamplePictures::renderPicture(SamplePictures::sampleLandscape(320, 180), 320, 180);
    ASSERT_TRUE(sample.has_value());
    const QColor sky = sample->pixelColor(20, 20);
    EXPECT_GT(sky.blue() - sky.red(), 40) << "the sample itself is coloured";

    // A transition halfway between the blue and the orange copies.
    auto dissolve = icons.renderTransitionIcon(TransitionKind::blurDissolve);
    ASSERT_TRUE(dissolve.has_value());
    const QColor mid = dissolve->pixelColor(160, 90);
    EXPECT_GT(mid.red(), 20);
    EXPECT_GT(mid.blue(), 20);
}

TEST(IconRenders, EffectIconInputsFollowTheKind)
{
    struct Case {
        EffectKind kind;
        // Empty where the kind has no shifted previous picture. The table gives pixels of a 320
        // wide icon, whereas the set-up holds a fraction of the width.
        std::optional<double> shiftPixels;
        double time;
        bool person;
        int copies;
        bool enlarged;
    };
    for (const Case& c : {Case{EffectKind::motionBlur, 19.2, 0, false, 0, false},
                          Case{EffectKind::exposure, std::nullopt, 0, false, 0, false},
                          Case{EffectKind::electricPower, std::nullopt, 0.4, false, 0, false},
                          Case{EffectKind::voiceprint, std::nullopt, 2.0, false, 0, false},
                          Case{EffectKind::clones, std::nullopt, 0.4, true, 3, false},
                          Case{EffectKind::fireworks, std::nullopt, 0.4, true, 0, true}}) {
        const auto setup = IconRenders::effectSetup(c.kind);
        SCOPED_TRACE(std::string(c.kind.rawValue()));
        // Presence is compared first, so a kind that gains or loses its shift fails here, and the
        // value is read only when there is one.
        EXPECT_EQ(setup.previousShift.has_value(), c.shiftPixels.has_value());
        if (setup.previousShift) {
            // For motion blur a fraction of 0.06 gives 0.06 × 320 = 19.2; the small tolerance
            // absorbs rounding in that product.
            EXPECT_NEAR(*setup.previousShift * 320, *c.shiftPixels, 1e-9);
        }
        EXPECT_EQ(setup.time, c.time);
        EXPECT_EQ(setup.withPerson, c.person);
        EXPECT_EQ(setup.copies, c.copies);
        EXPECT_EQ(setup.enlargedCanvas, c.enlarged);
    }
    const auto cold = IconRenders::effectSetup(EffectKind::coldBreath);
    // The overrides are a list of pairs, so their order counts in this comparison: "cold" has to
    // come before "chill".
    EXPECT_EQ(cold.overrides, (std::vector<std::pair<std::string, double>>{{"cold", 1.0}, {"chill", 1.0}}));
}

} // namespace
} // namespace iconRendersTests
} // namespace ravelmoss
