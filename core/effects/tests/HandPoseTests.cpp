// Hands by their joints: measures, records and scores, the smoothed tip, and
// the glowing fingertip following a scripted hand along a known path.

#include "ParticleTestSupport.h"

#include "core/effects/vision/HandPose.h"

#include <cmath>

namespace handPoseTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

// A hand whose index finger points up from the wrist: wrist 12 below the
// tip, knuckle 6 below (extension 2, no other fingertips).
HandJoints pointingUpAt(Point tip)
{
    HandJoints j;
    j.wrist = Point{tip.x, tip.y - 12};
    j.indexKnuckle = Point{tip.x, tip.y - 6};
    j.indexTip = tip;
    return j;
}

// Hands the test places, frame by frame.
class ScriptedHands final : public HandPoseFinder {
public:
    std::vector<HandJoints> hands;
    std::vector<HandJoints> detectHands(const image::Image&) const override { return hands; }
};

} // namespace

TEST(HandMeasures, pointingNeedsAStretchedIndexFingerThatOutreachesTheOthers)
{
    struct Case {
        std::string what;
        HandJoints joints;
        std::optional<bool> pointing; // none: the hand is ignored
        double score;
    };
    HandJoints alone;
    alone.wrist = Point{0, 0};
    alone.indexKnuckle = Point{0, 10};
    alone.indexTip = Point{0, 32};
    HandJoints beaten = alone, beating = alone;
    beaten.indexTip = beating.indexTip = Point{0, 200};
    beaten.indexKnuckle = beating.indexKnuckle = Point{0, 100};
    beaten.middleTip = Point{180, 0};
    beating.middleTip = Point{150, 0};
    HandJoints tiny = alone;
    tiny.indexKnuckle = Point{0, 2};
    HandJoints noWrist = alone;
    noWrist.wrist.reset();
    for (const Case& c : {Case{"alone, 3.2 spans", alone, true, 10 + 3.2 * 1.3},
                          Case{"outreached by a finger", beaten, false, 2.0 * 200 / 180},
                          Case{"outreaching the others", beating, true, 10 + 2.0 * 200 / 150},
                          Case{"span of 2 pixels", tiny, std::nullopt, 0},
                          Case{"no wrist", noWrist, std::nullopt, 0}}) {
        const auto scored = Fingertip::scoredHand(c.joints);
        ASSERT_EQ(scored.has_value(), c.pointing.has_value()) << c.what;
        if (!scored)
            continue;
        EXPECT_EQ(scored->first.pointing, *c.pointing) << c.what;
        EXPECT_NEAR(scored->second, c.score, 1e-9) << c.what;
    }

    // Records: a missing thumb sits on the index tip, a missing little
    // knuckle puts the palm at (W + 2K) / 3; all normalised to the extent.
    const auto record = Fingertip::handRecord({0, 0, 100, 50}, alone);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->thumb, (Point{0, 32.0 / 50}));
    EXPECT_NEAR(record->palm.y, (0 + 2 * 10) / 3.0 / 50, 1e-12);
    EXPECT_NEAR(record->reach, 10.0 / 50, 1e-12);

    // Of two equal hands the first is chosen; palms come largest first.
    ScriptedHands two;
    two.hands = {pointingUpAt({10, 20}), pointingUpAt({40, 20})};
    const image::Image p = solid({0, 0, 0, 1});
    EXPECT_EQ(Fingertip::pointingHand(p, two)->tip, (Point{10, 20}));
    HandJoints wide = pointingUpAt({40, 20});
    wide.wrist = Point{40, 0};
    two.hands.push_back(wide);
    EXPECT_EQ(Fingertip::detectPalms(p, two).front().reach, 14);
    EXPECT_TRUE(Fingertip::scanHands(p, *HandPoseFinder::standard()).empty());
}

TEST(HandMeasures, theSmoothedTipDampsJitterAndFollowsRealMoves)
{
    EXPECT_EQ(Fingertip::smoothedTip({{0, 0}, {100, 0}}, 10, 1000), (Point{100, 0}));
    const Point damped = Fingertip::smoothedTip({{0, 0}, {1, 0}}, 10, 1000);
    EXPECT_NEAR(damped.x, 0.35, 1e-12);
    EXPECT_EQ(Fingertip::smoothedTip({}, 10, 1000), (Point{0, 0}));
}

TEST(GlowingFingertip, theGlowFollowsThePointingTipAndFadesWithinAThirdOfASecondOfLosingIt)
{
    const image::Image dark = solid({0.05f, 0.05f, 0.05f, 1});
    const Rect rect{0, 0, 64, 36};
    ScriptedHands hands;
    const auto brightest = [](const Frame& f) {
        Point at;
        float most = -1;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (f.at(x, y)[0] > most) {
                    most = f.at(x, y)[0];
                    at = {x + 0.5, y + 0.5};
                }
        return std::pair{at, most};
    };
    // The tip moves 2 pixels a frame to the right (a real move: followed at once).
    const double start = 500;
    double t = start;
    for (int n = 0; n < 8; ++n, t = start + n / 30.0) {
        const Point tip{16.5 + 2 * n, 18.5};
        hands.hands = {pointingUpAt(tip)};
        const Frame f = render(Fingertip::render(dark, rect, t, 0.8, 0.5, hands));
        const auto [at, most] = brightest(f);
        EXPECT_NEAR(at.x, tip.x, 1.01) << n;
        EXPECT_NEAR(at.y, tip.y, 1.01) << n;
        EXPECT_GT(most, 0.5f) << n;
    }
    // The hand leaves: the glow fades over the next 0.3 s, then is gone.
    const double last = start + 7 / 30.0;
    hands.hands.clear();
    const float full = brightest(render(Fingertip::render(dark, rect, last + 0.02, 0.8, 0.5, hands))).second;
    const float half = brightest(render(Fingertip::render(dark, rect, last + 0.15, 0.8, 0.5, hands))).second;
    EXPECT_LT(half, full);
    EXPECT_GT(half, 0.1f);
    const Frame gone = render(Fingertip::render(dark, rect, last + 0.31, 0.8, 0.5, hands));
    EXPECT_EQ(largestDifference(gone, render(dark)), 0.0f);
}

TEST(GlowingFingertip, aHandThatDoesNotPointLightsNothing)
{
    const image::Image dark = solid({0.05f, 0.05f, 0.05f, 1});
    ScriptedHands hands;
    HandJoints fist = pointingUpAt({30, 20});
    fist.middleTip = Point{30, 19}; // another finger as far out: not pointing
    hands.hands = {fist};
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(largestDifference(render(Fingertip::render(dark, {0, 0, 64, 36}, 900 + n / 30.0, 0.8, 0.5, hands)),
                                    render(dark)),
                  0.0f);
}

} // namespace handPoseTests
