/*
 * Checks the transition glyph, as image and as path, and the conversion of Qt colours to the
 * model's components, by sampling points and comparing channels.
 */
#include "Ravelmoss/controls/AppConstants.h"

#include <QImage>
#include <QPainterPath>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace appConstantsTests {
namespace {

TEST(AppConstants, TransitionGlyphIsTwoWedgesMeetingInTheMiddle)
{
    const QImage image = transitionGlyphImage(15);
    EXPECT_EQ(image.size(), QSize(20, 15));
    // Ink near both side edges at mid height, none at the top and bottom middle.
    EXPECT_GT(qAlpha(image.pixel(3, 7)), 128);
    EXPECT_GT(qAlpha(image.pixel(16, 7)), 128);
    EXPECT_EQ(qAlpha(image.pixel(10, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(10, 13)), 0);

    // The same shape at another size: (5, 10) and (35, 10) lie in the wedges at mid height, (20,
    // 3) above the point where they meet.
    const QPainterPath path = transitionGlyphPath(Rect{0, 0, 40, 20});
    EXPECT_TRUE(path.contains(QPointF(5, 10)));
    EXPECT_TRUE(path.contains(QPointF(35, 10)));
    EXPECT_FALSE(path.contains(QPointF(20, 3)));
}

TEST(AppConstants, ColoursBecomeModelComponents)
{
    EXPECT_EQ(rgbaComponents(QColor()), RGBAColor::black());
    const RGBAColor c = rgbaComponents(QColor::fromRgbF(0.25f, 0.5f, 1.0f, 0.5f));
    // QColor keeps 16-bit channels, so 0.25 comes back slightly off and needs the tolerance.
    EXPECT_NEAR(c.r, 0.25, 1e-3);
    EXPECT_NEAR(c.g, 0.5, 1e-3);
    EXPECT_NEAR(c.b, 1.0, 1e-3);
    EXPECT_NEAR(c.a, 0.5, 1e-3);
    EXPECT_EQ(palette::highlight, palette::playhead);
}

} // namespace
} // namespace appConstantsTests
} // namespace ravelmoss
