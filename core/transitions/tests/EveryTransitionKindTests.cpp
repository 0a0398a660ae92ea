// Every transition kind between two opaque pictures, at a landscape, a
// portrait and an odd size, at progress values that put moving edges on
// fractional pixels, in standard and HLG range: every pixel opaque, every
// value finite, and the same frame each time it is drawn. One test per group
// of kinds (the file that draws them), so that the groups run side by side.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::everytransition {
namespace {

using namespace testing;
using image::Image;
using K = TransitionKind;

struct KindGroup {
    std::string name;
    std::vector<TransitionKind> kinds;
};

void PrintTo(const KindGroup& g, std::ostream* out) { *out << g.name; }

std::vector<KindGroup> groups()
{
    return {
        {"dispatch",
         {K::crossDissolve, K::fadeThroughBlack, K::fadeThroughWhite, K::wipeLeft, K::wipeRight, K::wipeUp, K::wipeDown,
          K::wipeBottomLeft, K::wipeBottomRight, K::slideLeft, K::slideRight, K::slideUp, K::slideDown}},
        {"classic",
         {K::blurDissolve, K::zoomBlur, K::mosaic, K::zoomIn, K::zoomOut, K::circleOpen, K::circleClose, K::cube, K::flip,
          K::doorway}},
        {"builtIn", {K::copyMachine, K::barsSwipe, K::pageCurl, K::pageCurlRight, K::ripple, K::swipe}},
        {"bodies",
         {K::machineVision, K::dreamSequence, K::pencilSketch, K::enhance, K::spinningHeadline, K::morph,
          K::shatteredGlass, K::flood}},
        {"wipes", {K::flash, K::clockWipe, K::barnDoor, K::starWipe, K::checkerboard, K::blinds, K::irisIn}},
        {"movie", {K::hyperspace, K::timeJump, K::mapRoute, K::digitalRain, K::trailerCard, K::computerTerminal}},
        {"tv", {K::tvOff, K::channelChange, K::vhsRewind, K::camcorder, K::vcrBlueScreen, K::degauss, K::testCard}},
        {"film", {K::filmBurn, K::cueMarks, K::reelRunOut, K::lostLoop, K::tapeSplice, K::silentFilm, K::opticalDissolve}},
        {"lens", {K::lightLeak, K::whipPan, K::rackFocus, K::leafShutter, K::sunFlare}},
        {"play",
         {K::laserShow, K::splitFlap, K::videoWall, K::slideProjector, K::instantPhoto, K::windscreenWiper,
          K::contactSheet, K::overheadProjector, K::flatbedEditor, K::inTheCinema}},
        {"stage", {K::countdownLeader, K::explosion, K::smokePuff, K::cinemaCurtain, K::clapperboard}},
        {"game", {K::battleSwirl, K::tapeLoading, K::screenMelt, K::dotMatrixPrint, K::mode7Floor}},
        {"cubes", {K::digitized, K::dominoes, K::jigsaw}},
        {"cutouts", {K::rearProjection, K::facialRecognition, K::stickerPeel, K::sitcomCredits}},
    };
}

// Kinds left out of the groups, each with its reason. None today: every
// kind draws from two pictures, a progress and a frame.
const std::vector<TransitionKind> exempt = {};

TEST(EveryTransitionKind, theGroupsCoverTheCatalogueOnceLessTheExemptions)
{
    std::multiset<int> listed;
    for (const KindGroup& g : groups())
        for (TransitionKind k : g.kinds) listed.insert(int(TransitionKind::Value(k)));
    for (TransitionKind k : exempt) listed.insert(int(TransitionKind::Value(k)));
    for (TransitionKind k : TransitionKind::allCases()) {
        EXPECT_EQ(listed.count(int(TransitionKind::Value(k))), 1u) << k.rawValue();
        listed.erase(int(TransitionKind::Value(k)));
    }
    EXPECT_TRUE(listed.empty());
}

struct Range {
    const char* name;
    double headroom;
    float brightness; // how far the test pictures reach
};

// Smooth gradients with a hard-edged square, different in every channel, so
// that an edge that opens a gap or a look that loses alpha shows.
Image outgoing(int w, int h, float k)
{
    return picture(w, h, [=](int x, int y) -> RGBA {
        const bool square = x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2;
        return {k * float(x) / float(w - 1), k * float(y) / float(h - 1), square ? k : 0.3f * k, 1};
    });
}

Image incoming(int w, int h, float k)
{
    return picture(w, h, [=](int x, int y) -> RGBA {
        const bool square = x > w / 2 && x < 3 * w / 4 && y > h / 2 && y < 3 * h / 4;
        return {0.9f * k, 0.5f * k * float(w - 1 - x) / float(w - 1), square ? 0.1f : 0.8f * k * float(y) / float(h - 1),
                1};
    });
}

// The pixels that fail a test, written out for the failure message.
std::string failures(const Frame& f, bool (*fails)(const RGBA&))
{
    int count = 0;
    std::ostringstream first;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (fails(f.at(x, y)) && count++ < 3) {
                const RGBA c = f.at(x, y);
                first << " (" << x << ", " << y << ") = " << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << ";";
            }
    return count ? std::to_string(count) + " pixels, as" + first.str() : std::string();
}

class EveryTransitionKind : public ::testing::TestWithParam<KindGroup> {};

TEST_P(EveryTransitionKind, isOpaqueFiniteAndRepeatableAtEverySizeAndProgress)
{
    // 96 × 54 would add little to these three: odd sides catch half-pixel
    // centres, the portrait frame the kinds that assume landscape.
    const std::pair<int, int> sizes[] = {{64, 36}, {36, 64}, {33, 17}};
    // Fractional offsets at every size: 0.03 × 64 = 1.92, 0.97 × 33 = 32.01.
    const double progresses[] = {0.03, 0.25, 0.5, 0.75, 0.97};
    // HLG at the odd size alone: its own faults are of range, not of size,
    // and it would double the cost of the test.
    for (const Range& range : {Range{"SDR", 1.0, 1.0f}, Range{"HLG", 2.0, 2.5f}}) {
        image::RenderHeadroomScope headroom(range.headroom);
        for (auto [w, h] : sizes) {
            if (range.headroom > 1 && w != 33)
                continue;
            const Rect extent{0, 0, double(w), double(h)};
            const Image from = outgoing(w, h, range.brightness), to = incoming(w, h, range.brightness);
            for (TransitionKind kind : GetParam().kinds) {
                for (double p : progresses) {
                    SCOPED_TRACE(std::string(kind.rawValue()) + " " + range.name + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + " at " + std::to_string(p));
                    const Frame f = render(TransitionRenderer::render(from, to, kind, p, extent, 25), extent);
                    ASSERT_EQ(f.width, w);
                    EXPECT_EQ(failures(f, [](const RGBA& c) {
                                  return !std::all_of(c.begin(), c.end(), [](float v) { return std::isfinite(v); });
                              }),
                              "")
                        << "not finite";
                    EXPECT_EQ(failures(f, [](const RGBA& c) { return !(c[3] > 0.998f); }), "") << "not opaque";
                    if (p == 0.5) {
                        const Frame again = render(TransitionRenderer::render(from, to, kind, p, extent, 25), extent);
                        EXPECT_EQ(largestDifference(f, again), 0.0f) << "drew differently the second time";
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, EveryTransitionKind, ::testing::ValuesIn(groups()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace ravelmoss::everytransition
