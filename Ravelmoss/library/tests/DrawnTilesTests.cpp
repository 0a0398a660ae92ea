/*
 * Draws tiles through drawTile and compares single points of the resulting image with the colours
 * that the tile's geometry predicts. A probe holds a label for the failure message, a position,
 * the expected colour and how far the colour may be off. The first test walks a table of
 * transition kinds; the second feeds the audio tile loud, nearly silent and empty levels in turn.
 */
#include "Ravelmoss/library/DrawnTiles.h"

#include "Ravelmoss/library/tests/TileProbes.h"

#include "core/media/Waveform.h"

#include <gtest/gtest.h>

#include <vector>

namespace ravelmoss {
namespace drawnTilesTests {
namespace {

using testing::drawTile;
using testing::expectProbes;
using testing::Probe;

TEST(DrawnTiles, DiagramsShowBlueGivingWayToOrange)
{
    const QColor blue = QColor::fromRgbF(0.25f, 0.45f, 0.85f);
    const QColor orange = QColor::fromRgbF(0.95f, 0.6f, 0.2f);
    struct Case {
        TransitionKind kind;
        std::vector<Probe> probes;
    };
    // The tile's middle is at (80, 45), so wipeLeft has its white edge at x 80 with blue before it
    // and orange after. Points close to an edge or inside a fade get a wider tolerance than points
    // in flat colour.
    const std::vector<Case> cases = {
        {TransitionKind::wipeLeft,
         {{"outgoing left", 20, 20, blue, 3}, {"incoming right", 140, 20, orange, 3}, {"edge", 80, 5, Qt::white, 3}}},
        {TransitionKind::wipeUp,
         {{"outgoing above", 20, 10, blue, 3}, {"incoming below", 20, 80, orange, 3}, {"edge", 5, 45, Qt::white, 30}}},
        {TransitionKind::slideRight, {{"incoming left", 20, 20, orange, 3}, {"outgoing right", 140, 80, blue, 3}}},
        {TransitionKind::wipeBottomLeft,
         {{"incoming top right", 150, 5, orange, 3}, {"outgoing bottom left", 8, 85, blue, 3}}},
        {TransitionKind::fadeThroughBlack,
         {{"start", 1, 45, blue, 8}, {"middle", 80, 45, Qt::black, 8}, {"end", 158, 45, orange, 8}}},
        {TransitionKind::wipeRight, {{"arrow shaft", 80 + 12, 45, Qt::white, 3}, {"arrow tail end", 80 - 20, 45, Qt::white, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.rawValue()));
        const QImage tile = drawTile([&](QPainter& p, const QRectF& r) { DrawnTiles::drawTransitionDiagram(c.kind, p, r); });
        for (const Probe& probe : c.probes)
            expectProbes(tile, {probe});
    }
}

TEST(DrawnTiles, AudioTilesShowBarsOfTheLevelsOrAMarkWithoutThem)
{
    const QColor green = QColor::fromRgbF(0.18f, 0.5f, 0.27f);
    // Full-scale peaks: 80 bars 72 points high, 1.2 wide every 2 points.
    Waveform loud;
    loud.peaks.assign(200, 1.0f);
    loud.rms.assign(200, 0.5f);
    const QImage bars = drawTile([&](QPainter& p, const QRectF& r) { DrawnTiles::drawWaveformTile(&loud, p, r); });
    // White at 80% over the green ground: for red, 204 + 0.2 × 46 gives 213.
    const QColor white80 = QColor(int(0.8 * 255 + 0.2 * green.red()), int(0.8 * 255 + 0.2 * green.green()),
                                  int(0.8 * 255 + 0.2 * green.blue()));
    // A full bar is centred on 45 and so runs from 9 to 81: the probe at 10 lies inside it, the
    // one at 8 above it.
    expectProbes(bars, {{"first bar", 0, 45, white80, 8},
                        {"last bar", 158, 45, white80, 8},
                        {"bar top", 0, 45 - 35, white80, 8},
                        {"gap", 1.6 + 0.2, 45, green, 8},
                        {"above the bar", 0, 45 - 37, green, 8}});

    // Silence gives bars of one point; no levels give the mark alone.
    Waveform quiet;
    // A peak of 0.001 would give a bar of 0.072 points; the floor of one point makes it 44.5 to
    // 45.5, which leaves 43 green.
    quiet.peaks.assign(200, 0.001f);
    const QImage flat = drawTile([&](QPainter& p, const QRectF& r) { DrawnTiles::drawWaveformTile(&quiet, p, r); });
    expectProbes(flat, {{"above a one-point bar", 0, 43, green, 8}});
    Waveform empty;
    const QImage mark = drawTile([&](QPainter& p, const QRectF& r) { DrawnTiles::drawWaveformTile(&empty, p, r); });
    expectProbes(mark, {{"no bars at the left", 10, 45, green, 3}, {"the mark's fourth bar", 78, 45, Qt::white, 40}});
}

} // namespace
} // namespace drawnTilesTests
} // namespace ravelmoss
