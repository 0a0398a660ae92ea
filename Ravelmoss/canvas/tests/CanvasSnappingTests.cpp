/*
 * Tables of inputs and expected results pin how a dragged angle or centre is snapped, and which
 * guide line, if there is one, comes with a snapped centre.
 */
#include "Ravelmoss/canvas/CanvasSnapping.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace canvasSnappingTests {
namespace {

TEST(CanvasSnapping, AnglesWrapAndSnapToQuarterTurnsFifteenDegreesOrTenths)
{
    struct Case {
        double angle;
        bool shift, option;
        double expected;
    };
    // Results lie in (−180, 180], so 270 becomes −90. Plain 91.5 is pulled to 90 while 92.0 is
    // already too far; option turns that pull off. Shift rounds to multiples of 15, halves away
    // from zero, and wins over option.
    const Case cases[] = {
        {44.96, false, false, 45.0}, {91.5, false, false, 90}, {92.0, false, false, 92.0},
        {91.5, false, true, 91.5},   {7.5, true, false, 15},   {-7.5, true, false, -15},
        {270, false, false, -90},    {-180, false, false, 180}, {7.5, true, true, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.angle << " shift " << c.shift << " option " << c.option);
        EXPECT_NEAR(CanvasSnapping::snapAngle(c.angle, c.shift, c.option), c.expected, 1e-12);
    }
}

TEST(CanvasSnapping, CentresSnapToTheMiddleEdgesAndMarginsWithinTolerance)
{
    // A 1920 × 1080 frame: the margin is 43.2 pixels, 0.0225 of the width.
    const double W = 1920, shortSide = 1080, half = 0.1, g = 43.2 / 1920;
    struct Case {
        double v;
        SnappedAxis expected;
    };
    // The tolerance is 0.012 of the width. 0.11 is 0.01 from the edge centre 0.1 but 0.0125 from
    // the margin centre 0.1225, so the edge takes it.
    const Case cases[] = {
        {0.505, {0.5, 0.5}},
        {0.512, {0.512, std::nullopt}}, // exactly at the tolerance: no snap
        {0.11, {0.1, 0.0}},
        {0.895, {0.9, 1.0}},
        {g + half + 0.005, {g + half, g}},
        {1 - g - half - 0.011, {1 - g - half, 1 - g}},
        {0.3, {0.3, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        const SnappedAxis s = CanvasSnapping::snapCentre(c.v, half, W, shortSide);
        EXPECT_NEAR(s.value, c.expected.value, 1e-12);
        ASSERT_EQ(s.guide.has_value(), c.expected.guide.has_value());
        if (s.guide) {
            EXPECT_NEAR(*s.guide, *c.expected.guide, 1e-12);
        }
    }
}

} // namespace
} // namespace canvasSnappingTests
} // namespace ravelmoss
