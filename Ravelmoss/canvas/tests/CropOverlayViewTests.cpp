// The crop frame: what a press grabs, the crop each kind of drag makes,
// commits of finished gestures only, switching to the other end of a move,
// pinches, and what the frame looks like.

#include "Ravelmoss/canvas/CropGeometry.h"
#include "Ravelmoss/canvas/CropOverlayView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ravelmoss {
namespace cropOverlayViewTests {
namespace {

using Handle = CropGeometry::Handle;

// A 2 : 1 picture in a 200 × 200 view: the picture is (0, 50, 200, 100), so
// a crop fraction is 200 points across and 100 points down.
CropGeometry picture(CropRect crop, std::optional<CropRect> other = std::nullopt)
{
    CropGeometry g;
    g.bounds = {0, 0, 200, 200};
    g.sourceSize = {200, 100};
    g.crop = crop;
    g.otherCrop = other;
    return g;
}

void expectCrop(const std::optional<CropRect>& got, const CropRect& want)
{
    // A failed ASSERT leaves only this helper, which keeps the dereferences below from touching an
    // empty optional; the calling test carries on.
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x, want.x, 1e-9);
    EXPECT_NEAR(got->y, want.y, 1e-9);
    EXPECT_NEAR(got->width, want.width, 1e-9);
    EXPECT_NEAR(got->height, want.height, 1e-9);
}

TEST(CropGeometry, ThePictureIsFittedWholeAndAFlatSourceCountsAsOneHigh)
{
    EXPECT_EQ(picture({}).imageRect(), (Rect{0, 50, 200, 100}));
    EXPECT_EQ(picture({0.25, 0.25, 0.5, 0.5}).viewRect({0.25, 0.25, 0.5, 0.5}), (Rect{50, 75, 100, 50}));
    CropGeometry flat = picture({});
    // The height counts as at least 1, so 3 × 0.5 gives 3 / 1. An empty source still gets a tiny
    // positive aspect, never zero, so it can be divided by.
    flat.sourceSize = {3, 0.5};
    EXPECT_DOUBLE_EQ(flat.sourceAspect(), 3);
    flat.sourceSize = {0, 0};
    EXPECT_DOUBLE_EQ(flat.sourceAspect(), 0.000001);
}

TEST(CropGeometry, APressGrabsCornersFirstThenTheNarrowerEnd)
{
    // A crop 10 points square at (100, 100): its 30-point corner squares overlap.
    const CropRect small{0.5, 0.5, 0.05, 0.1};
    // In the view, whole is (0, 50, 200, 100) and middle is (50, 75, 100, 50).
    const CropRect whole{0, 0, 1, 1}, middle{0.25, 0.25, 0.5, 0.5};
    struct Case {
        const char* name;
        CropGeometry g;
        Point p;
        std::optional<Handle> expected;
    };
    // Each corner square reaches 15 points either way from its corner. For the small crop,
    // top-left covers 85 to 115 on both axes, so x = 116 falls to top-right although bottom-right
    // holds that point too. Likewise (100, 116) goes to bottom-left before bottom-right. Past the
    // corners, a point inside both ends goes to the narrower one, and equal widths leave it with
    // the crop.
    const Case cases[] = {
        {"in all four squares", picture(small), {101, 101}, Handle::topLeft},
        {"right of top-left's square", picture(small), {116, 100}, Handle::topRight},
        {"below the top squares", picture(small), {100, 116}, Handle::bottomLeft},
        {"only bottom-right's square", picture(small), {120, 120}, Handle::bottomRight},
        {"a handle square reaches outside the crop", picture(middle), {36, 62}, Handle::topLeft},
        {"inside the crop", picture(middle), {100, 100}, Handle::move},
        {"outside everything", picture(middle), {20, 150}, std::nullopt},
        {"a narrower other end inside the crop", picture(whole, middle), {100, 100}, Handle::other},
        {"the crop around it", picture(whole, middle), {30, 70}, Handle::move},
        {"a wider other end around the crop", picture(middle, whole), {100, 100}, Handle::move},
        {"the wider other end outside the crop", picture(middle, whole), {20, 140}, Handle::other},
        {"two ends of one width: the crop", picture(middle, middle), {100, 100}, Handle::move},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.g.handleAt(c.p), c.expected);
    }
}

TEST(CropGeometry, DragsMoveAndResizeWithinThePicture)
{
    const CropRect original{0.25, 0.25, 0.5, 0.5};
    // 16 : 9 on a 2 : 1 picture: k = 8 / 9; this crop has that shape.
    const CropRect shaped{0.25, 0.25, 0.4, 0.45};
    // The factor is canvas aspect over source aspect, (16 / 9) / 2. A crop keeps the shape when
    // its width fraction is k times its height fraction: 0.45 × 8 / 9 = 0.4.
    const double k = 8.0 / 9;
    struct Case {
        const char* name;
        bool keepsShape;
        Handle handle;
        CropRect original;
        Point start, to;
        bool symmetric;
        CropRect expected;
    };
    // Distances turn into fractions by dividing by 200 across and 100 down, then get limited. The
    // first move adds 1.0 to x, giving 1.25, which is held at 1 − 0.5 = 0.5. In the narrow
    // symmetric case the centre is 0.02 from the picture's edge, so the room of 0.04 overrides the
    // 0.05 minimum. In the last case the centre is (0.45, 0.475); the height runs out first at
    // half-height 0.475, which sets the half-width to 0.475 × k.
    const Case cases[] = {
        {"moved past the right edge stops there", false, Handle::move, original, {100, 100}, {300, 90}, false,
         {0.5, 0.15, 0.5, 0.5}},
        {"a crop as wide as the picture cannot move sideways", false, Handle::move, {0, 0.2, 1, 0.5}, {100, 100},
         {160, 100}, false, {0, 0.2, 1, 0.5}},
        {"a free corner across the opposite edge stops 0.05 short", false, Handle::bottomRight, original,
         {150, 125}, {20, 60}, false, {0.25, 0.25, 0.05, 0.05}},
        {"a free top-left corner outside the picture stops at its edge", false, Handle::topLeft, original, {50, 75},
         {-100, 0}, false, {0, 0, 0.75, 0.75}},
        {"symmetric about the centre, at least 0.05 wide", false, Handle::topLeft, original, {50, 75}, {99, 99},
         true, {0.475, 0.475, 0.05, 0.05}},
        {"symmetric, narrower only near the picture's edge", false, Handle::topLeft, {0, 0.25, 0.04, 0.5}, {0, 75},
         {1, 75}, true, {0, 0.25, 0.04, 0.5}},
        {"keeping the shape, as large as the room allows", true, Handle::bottomRight, shaped, {130, 120},
         {1000, 1000}, false, {0.25, 0.25, 0.75 * k, 0.75}},
        {"keeping the shape, onto the opposite corner: the smallest", true, Handle::bottomRight, shaped,
         {130, 120}, {50, 75}, false, {0.25, 0.25, 0.1, 0.1 / k}},
        {"keeping the shape, symmetric as large as the room allows", true, Handle::bottomRight, shaped,
         {130, 120}, {1000, 1000}, true, {0.45 - 0.475 * k, 0, 2 * 0.475 * k, 0.95}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CropGeometry g = picture(c.original);
        g.keepsShape = c.keepsShape;
        // Set for every case, yet the free-shape results do not depend on it; it matters only with
        // keepsShape.
        g.canvasAspect = 16.0 / 9;
        // The drag is worked out from the crop at the press and the whole distance from start to
        // the current point, not step by step, so limits hit on the way leave no trace in the
        // result.
        expectCrop(g.dragged(c.handle, c.original, c.start, c.to, c.symmetric), c.expected);
    }
    CropGeometry empty = picture(original);
    empty.bounds = {0, 0, 0, 200};
    EXPECT_FALSE(empty.dragged(Handle::move, original, {0, 0}, {10, 10}, false)) << "no picture, no drag";
}

// Shows a view with the same geometry as picture() and a centred free-shape crop, and records what
// it commits. A QApplication must exist before the view is constructed.
struct CropViewCase : ::testing::Test {
    CropViewCase()
    {
        view.resize(200, 200);
        view.setSourceSize({200, 100});
        view.setKeepsShape(false);
        view.setCrop({0.25, 0.25, 0.5, 0.5});
        // Hooked up after the initial setters, so the list holds only what the test itself causes.
        view.onCommit = [this](const CropRect& crop) { commits.push_back(crop); };
        view.show();
    }
    CropOverlayView view;
    std::vector<CropRect> commits;
};

TEST_F(CropViewCase, OnlyAFinishedGestureThatChangedTheCropCommits)
{
    // Body dragged 40 points right and 10 down, through two steps.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(120, 105));
    // The total from the press is (40, 10) points, or (0.2, 0.1) as fractions, taking the corner
    // from (0.25, 0.25) to (0.45, 0.35).
    QTest::mouseMove(&view, QPoint(140, 110));
    EXPECT_TRUE(commits.empty()) << "nothing is committed mid-drag";
    EXPECT_NEAR(view.crop().x, 0.45, 1e-9);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(140, 110));
    ASSERT_EQ(commits.size(), 1u);
    expectCrop(commits[0], {0.45, 0.35, 0.5, 0.5});

    // A click that does not move, and a press beside the picture, commit nothing.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(140, 110));
    // y = 20 lies in the empty bar above the picture, which starts at y = 50.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(commits.size(), 1u);

    // The bottom-right corner pulled in by (−20, −10): alone, or with Alt
    // about the centre (0.5, 0.5).
    const struct {
        Qt::KeyboardModifiers modifiers;
        CropRect expected;
    } corners[] = {{Qt::NoModifier, {0.25, 0.25, 0.4, 0.4}}, {Qt::AltModifier, {0.35, 0.35, 0.3, 0.3}}};
    for (const auto& c : corners) {
        view.setCrop({0.25, 0.25, 0.5, 0.5});
        // Cleared on each pass so that the count of one below belongs to this drag alone.
        commits.clear();
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(150, 125));
        // Built by hand because QTest::mouseMove cannot carry modifiers. A move has no button of
        // its own; the held left button goes in the buttons argument.
        QMouseEvent move(QEvent::MouseMove, QPointF(130, 115), view.mapToGlobal(QPointF(130, 115)), Qt::NoButton,
                         Qt::LeftButton, c.modifiers);
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, c.modifiers, QPoint(130, 115));
        ASSERT_EQ(commits.size(), 1u);
        expectCrop(commits[0], c.expected);
    }
}

TEST_F(CropViewCase, PressingTheOtherEndSwitchesToItAndMovesIt)
{
    // Editing the start (the whole picture); the end is the middle quarter.
    view.setCrop({0, 0, 1, 1});
    view.setOtherCrop(CropRect{0.25, 0.25, 0.5, 0.5});
    int switches = 0;
    // The callback does the switch itself: it exchanges the two crops and marks the end as edited.
    // It has to run during the press, since the same press then goes on as a move of the new crop.
    view.onSelectOther = [&] {
        ++switches;
        view.setCrop({0.25, 0.25, 0.5, 0.5});
        view.setOtherCrop(CropRect{0, 0, 1, 1});
        view.setEditsEnd(true);
    };
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(switches, 1);
    // 20 points left is −0.1 of the width, so x goes from 0.25 to 0.15 without a second press.
    QTest::mouseMove(&view, QPoint(80, 100));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(80, 100));
    ASSERT_EQ(commits.size(), 1u);
    expectCrop(commits[0], {0.15, 0.25, 0.5, 0.5});
}

TEST_F(CropViewCase, PinchesZoomOnlyShapeKeepingCropsAndCommitWhenTheyEnd)
{
    view.magnify(0.5, {100, 100}, true);
    EXPECT_EQ(view.crop(), (CropRect{0.25, 0.25, 0.5, 0.5})) << "a free-shape crop is not pinched";

    view.setKeepsShape(true);
    // A canvas aspect of 2 equals the source's, so equal width and height fractions, such as the
    // 0.5 × 0.5 crop, already have the kept shape.
    view.setCanvasAspect(2);
    // Out and back in by the same factor about the same point: no commit.
    view.magnify(1.0, {100, 100}, false);
    EXPECT_LT(view.crop().width, 0.5) << "fingers apart make the crop smaller";
    // Each step scales by 1 plus its amount and the crop is divided by that: 0.5 / 2 = 0.25, then
    // 0.25 / 0.5 = 0.5. The last argument marks the end of the gesture, where the crop is compared
    // with the one it began with.
    view.magnify(-0.5, {100, 100}, true);
    EXPECT_NEAR(view.crop().width, 0.5, 1e-9);
    EXPECT_TRUE(commits.empty());

    view.magnify(1.0, {100, 100}, false);
    // The closing step changes nothing itself, but the pinch as a whole halved the width, so it
    // still commits.
    view.magnify(0, {100, 100}, true);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_NEAR(commits[0].width, 0.25, 1e-9);
    EXPECT_NEAR(commits[0].midX(), 0.5, 1e-9);
}

TEST_F(CropViewCase, DimsThePictureOutsideTheCropAndFramesIt)
{
    // The crop is (50, 75)–(150, 125) in the view.
    const auto alphaAt = [](const QImage& image, int x, int y) { return image.pixelColor(x, y).alphaF(); };
    // Alpha can be read here because the view paints no backdrop of its own. Pixel positions match
    // view points at a device pixel ratio of 1.
    QImage image = view.grab().toImage();
    EXPECT_NEAR(alphaAt(image, 10, 60), 0.5, 0.02) << "the picture outside the crop is darkened";
    // Alpha alone would not tell a black shade from a white one.
    EXPECT_NEAR(image.pixelColor(10, 60).valueF(), 0, 0.02);
    EXPECT_EQ(alphaAt(image, 10, 20), 0) << "the bar beside the picture is not";
    EXPECT_EQ(alphaAt(image, 100, 100), 0) << "the crop is not";
    // Halfway down the crop's left edge, clear of the corner marks.
    const QColor frame = image.pixelColor(50, 100);
    EXPECT_GT(frame.alphaF(), 0.9);
    EXPECT_GT(frame.valueF(), 0.9);
    // One row above the crop's top edge at y = 75, so the mark has to reach outside the crop.
    EXPECT_GT(image.pixelColor(60, 74).valueF(), 0.9) << "a corner mark along the top edge";
    EXPECT_EQ(alphaAt(image, 61, 87), 0) << "no label without a move";

    // With a move, the edited crop carries a badge 10 points in from its corner.
    view.setOtherCrop(CropRect{0, 0, 1, 1});
    // The first image is a snapshot, so the view is grabbed again after the change. The badge
    // starts at (60, 85), and (61, 87) lies just inside it, on its translucent background.
    image = view.grab().toImage();
    EXPECT_NEAR(alphaAt(image, 61, 87), 0.55, 0.05);
}

} // namespace
} // namespace cropOverlayViewTests
} // namespace ravelmoss
