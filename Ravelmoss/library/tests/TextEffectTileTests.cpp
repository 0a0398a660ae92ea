#include "Ravelmoss/library/TextEffectTile.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace textEffectTileTests {
namespace {

QImage tile(TextEffectKind kind)
{
    QImage image(160, 90, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    drawTextEffectTile(kind, painter, QRectF(0, 0, 160, 90));
    return image;
}

TEST(TextEffectTile, EveryKindDrawsItsPoseOnTheGreyGround)
{
    for (TextEffectKind kind : TextEffectKind::allCases()) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        const QImage picture = tile(kind);
        int bright = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x)
            {
                // White letters, or the coloured ground of the zoom-through.
                const QColor c = picture.pixelColor(x, y);
                bright += c.lightness() > 170 || c.hslSaturation() > 120;
            }
        EXPECT_GT(bright, 60) << "a pose is drawn";
        if (kind == TextEffectKind::zoomThrough)
            continue; // a plate covers the ground
        // The ground: grey 0.3 (sRGB 77) at the top, 0.15 (38) at the bottom.
        EXPECT_NEAR(picture.pixelColor(1, 0).red(), 77, 4);
        EXPECT_NEAR(picture.pixelColor(1, 89).red(), 38, 4);
    }
}

TEST(TextEffectTile, PosesAreTheSameEveryTimeAndHoldTheirMarks)
{
    for (TextEffectKind kind : {TextEffectKind::dustAway, TextEffectKind::sprayStencil, TextEffectKind::sandPour})
        EXPECT_EQ(tile(kind), tile(kind)) << kind.rawValue();
    // The grain hash stays in [0, 1), also where the sine is negative.
    for (int i = 0; i < 3000; ++i) {
        ASSERT_GE(grainR1(i), 0.0);
        ASSERT_LT(grainR1(i), 1.0);
        ASSERT_GE(grainR2(i), 0.0);
        ASSERT_LT(grainR2(i), 1.0);
    }
    // The highlighter's pink block shows left of the word's middle, under
    // and around the letters; the plate of the zoom-through is near black
    // with the orange ground seen through the T.
    const QImage highlighter = tile(TextEffectKind::highlighter);
    int pink = 0;
    for (int x = 20; x < 140; ++x) {
        const QColor c = highlighter.pixelColor(x, 45);
        pink += c.red() > 200 && c.green() < 100 && c.blue() > 80;
    }
    EXPECT_GT(pink, 5);
    const QImage zoom = tile(TextEffectKind::zoomThrough);
    EXPECT_LT(zoom.pixelColor(5, 5).lightness(), 30);
    const QColor stem = zoom.pixelColor(80, 52);
    EXPECT_GT(stem.red(), 220);
    EXPECT_NEAR(stem.green(), 166, 12);
}

} // namespace
} // namespace textEffectTileTests
} // namespace ravelmoss
