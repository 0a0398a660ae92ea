/*
 * Renders a segmented control off its widget and reads pixels back, so that what is checked is the
 * mark a person would see as well as the reported state. Each test shows the control, waits for it
 * to be exposed, then compares fills sampled from a grab: a gap under 12 counts as alike, one over
 * 60 as standing out. A signal spy beside the pixels tells a selection made by a click from one
 * set in code.
 */
#include "Ravelmoss/inspector/SegmentedControl.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace ravelmoss {
namespace segmentedControlTests {

// The colour a person sees on a segment: inside its bezel, left of its label.
QColor segmentFill(const QImage& shot, const QPushButton* segment)
{
    // The geometry is relative to the segment's parent, so the point lands on the segment when the
    // segments sit directly in the grabbed control and one image pixel is one logical pixel.
    const QRect r = segment->geometry();
    return shot.pixelColor(r.left() + 6, r.center().y());
}

int difference(QColor a, QColor b)
{
    // The widest gap of the three channels, alpha left out. The dark palette's Highlight (47, 111,
    // 208) against its Button (58, 58, 60) gives gaps of 11, 53 and 148, so 148.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    dark.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

TEST(SegmentedControl, TheSelectedSegmentStandsOutBeforeAnythingIsClicked)
{
    // A widget does not own the style set on it, so this is declared ahead of the controls and
    // outlives them.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {{"light", fusion->standardPalette()}, {"dark", darkPalette()}};
    for (const auto& c : palettes) {
        SCOPED_TRACE(c.name);
        SegmentedControl control({QStringLiteral("Fit"), QStringLiteral("Crop to Fill"), QStringLiteral("Move")},
                                 SegmentedControl::Tracking::selectOne);
        control.setStyle(fusion.get());
        // A style set on a widget does not reach its children, so each segment is given it too.
        for (int i = 0; i < control.segmentCount(); ++i)
            control.segment(i)->setStyle(fusion.get());
        control.setPalette(c.palette);
        control.setSelectedSegment(1);
        control.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));

        const auto fills = [&control] {
            const QImage shot = control.grab().toImage();
            return std::array<QColor, 3>{segmentFill(shot, control.segment(0)), segmentFill(shot, control.segment(1)),
                                         segmentFill(shot, control.segment(2))};
        };
        auto shown = fills();
        EXPECT_GT(difference(shown[1], shown[0]), 60) << "the selected segment looks like the others";
        EXPECT_LT(difference(shown[0], shown[2]), 12) << "the unselected segments look alike";
        // Nearer to Highlight than to Button, not equal to it, which leaves the style room to
        // shade the fill.
        EXPECT_LT(difference(shown[1], c.palette.color(QPalette::Highlight)),
                  difference(shown[1], c.palette.color(QPalette::Button)))
            << "in the accent colour";

        // Selecting from the model moves the mark and sends nothing.
        QSignalSpy activated(&control, &SegmentedControl::activated);
        control.setSelectedSegment(2);
        shown = fills();
        EXPECT_GT(difference(shown[2], shown[1]), 60);
        EXPECT_LT(difference(shown[0], shown[1]), 12);
        EXPECT_EQ(activated.count(), 0);

        // A click selects and reports; no selection leaves none marked.
        QTest::mouseClick(control.segment(0), Qt::LeftButton);
        EXPECT_EQ(control.selectedSegment(), 0);
        // Stops here on a missing signal, since the next line reads the first one. The count of
        // one is the click's alone, as the spy stood at zero before it.
        ASSERT_EQ(activated.count(), 1);
        EXPECT_EQ(activated.at(0).at(0).toInt(), 0);
        shown = fills();
        EXPECT_GT(difference(shown[0], shown[2]), 60);
        control.setSelectedSegment(-1);
        EXPECT_EQ(control.selectedSegment(), -1);
        shown = fills();
        EXPECT_LT(difference(shown[0], shown[1]), 12);
        EXPECT_LT(difference(shown[0], shown[2]), 12);
    }
}

TEST(SegmentedControl, AMomentarySegmentReportsTheClickAndStaysUnmarked)
{
    SegmentedControl control({QStringLiteral("↓"), QStringLiteral("→")}, SegmentedControl::Tracking::momentary);
    control.setPalette(darkPalette());
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    QSignalSpy activated(&control, &SegmentedControl::activated);
    QTest::mouseClick(control.segment(1), Qt::LeftButton);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
    // The click was reported with its index, yet no selection is kept.
    EXPECT_EQ(control.selectedSegment(), -1);
    const QImage shot = control.grab().toImage();
    EXPECT_LT(difference(segmentFill(shot, control.segment(0)), segmentFill(shot, control.segment(1))), 12);
}

} // namespace segmentedControlTests
} // namespace ravelmoss
