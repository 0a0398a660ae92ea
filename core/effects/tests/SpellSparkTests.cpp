// Spell sparks: the sparks shed along a pointing fingertip's track, the
// fingertip's own glow, live tracking with scripted hands, and the edges of
// the track (negative frames, empty tracks).

#include "ParticleTestSupport.h"

#include "core/effects/particles/SpellSparks.h"
#include "core/effects/vision/HandPose.h"

#include <cmath>

namespace spellSparkTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

HandPath::Point at(Point p, bool pointing = true) { return {p, p, p, p, 0.1, pointing}; }

// One track from frame `first`, the given samples.
HandPath track(std::int64_t first, std::vector<std::optional<HandPath::Point>> samples)
{
    HandPath path;
    path.first = first;
    path.tracks.push_back(std::move(samples));
    return path;
}

std::size_t sparksOnly(const std::vector<RetroKernels::Glow>& glows)
{
    return std::size_t(std::count_if(glows.begin(), glows.end(), [](const auto& g) { return g.blur == 0; }));
}

class StillHand final : public HandPoseFinder {
public:
    Point tip;
    bool pointing = true;
    std::vector<HandJoints> detectHands(const image::Image&) const override
    {
        HandJoints j;
        j.wrist = Point{tip.x, tip.y - 12};
        j.indexKnuckle = Point{tip.x, tip.y - 6};
        j.indexTip = tip;
        if (!pointing)
            j.middleTip = Point{tip.x, tip.y - 1};
        return {j};
    }
};

} // namespace

TEST(SparkTrail, aStillFingertipShedsTwoSparksAFrameAndAQuickOneSixteen)
{
    const Rect rect{0, 0, 64, 36};
    // Only the newest sample (frame 10) points: it sheds on its own.
    const HandPath still = track(0, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, at({0.5, 0.5}, false),
                                     at({0.5, 0.5})});
    const auto glows = SpellSparks::sparkTrail(still, 10.0 / 30, 0.4, 1, rect, 1);
    EXPECT_EQ(sparksOnly(glows), 2u);
    EXPECT_EQ(glows.size(), 3u); // and the halo of the first
    // Moving 0.05 of the height in one frame: 16, the cap.
    const HandPath quick = track(0, {at({0.5, 0.5}), at({0.5, 0.55})});
    EXPECT_EQ(sparksOnly(SpellSparks::sparkTrail(quick, 1.0 / 30, 0.4, 1, rect, 1)), 2u + 16u);
    // A hand that does not point sheds nothing; nor does an empty path, a
    // time before the track or a negative frame.
    EXPECT_TRUE(SpellSparks::sparkTrail(track(0, {at({0.5, 0.5}, false)}), 0, 0.4, 1, rect, 1).empty());
    EXPECT_TRUE(SpellSparks::sparkTrail(HandPath{}, 1, 0.4, 1, rect, 1).empty());
    EXPECT_TRUE(SpellSparks::sparkTrail(track(100, {at({0.5, 0.5})}), 1, 0.4, 1, rect, 1).empty());
    EXPECT_NO_THROW(SpellSparks::sparkTrail(track(-50, {at({0.5, 0.5}), at({0.4, 0.5})}), -49.0 / 30, 0.4, 1, rect, 1));
    EXPECT_EQ(sparksOnly(SpellSparks::sparkTrail(track(-50, {at({0.5, 0.5}), at({0.5, 0.5})}), -49.0 / 30, 0.4, 1, rect, 1)),
              4u);
}

TEST(SparkTrail, sparksLiveFiveTrailLivesAtMostAndCoolFromWhiteToRed)
{
    const Rect rect{0, 0, 64, 36};
    std::vector<std::optional<HandPath::Point>> samples;
    for (int f = 0; f <= 30; ++f)
        samples.push_back(at({0.3 + 0.01 * f, 0.5}));
    const HandPath path = track(0, samples);
    // Linger 0: L = 0.4 s, sparks live 1.2 to 2 s. Two seconds after the
    // hand's last sample every spark is gone; a second after, some remain.
    EXPECT_FALSE(SpellSparks::sparkTrail(path, 2.0, 0.4, 1, rect, 1).empty());
    EXPECT_TRUE(SpellSparks::sparkTrail(path, 1.0 + 2.0 + 0.04, 0.4, 1, rect, 1).empty());
    for (const auto& g : SpellSparks::sparkTrail(path, 1.0, 0.4, 1, rect, 1)) {
        EXPECT_LE(g.colour[0], 1.0);
        EXPECT_GE(g.colour[2], 0.05 - 1e-9);
        EXPECT_GE(g.brightness, 0);
    }
    // Amount 0 keeps about a quarter of them.
    const double all = double(sparksOnly(SpellSparks::sparkTrail(path, 1.0, 0.4, 1, rect, 1)));
    const double some = double(sparksOnly(SpellSparks::sparkTrail(path, 1.0, 0.4, 0, rect, 1)));
    EXPECT_NEAR(some / all, 0.25, 0.1);
}

TEST(SpellSparksDrawing, theLayersTracksLightTheFingertipAndLiveTrackingFollowsAScriptedHand)
{
    const image::Image dark = solid({0.05f, 0.05f, 0.05f, 1});
    const Rect rect{0, 0, 64, 36};
    std::vector<std::optional<HandPath::Point>> samples(20, at({0.25, 0.5}));
    const SpellSparks::LayerHands layer{track(0, samples), 19.0 / 30};
    const Frame lit = render(SpellSparks::render(dark, layer, false, rect, 3, 0.6, 0.5, 1, *HandPoseFinder::standard()));
    EXPECT_GT(lit.at(16, 18)[0], 0.3f);       // the fingertip at a quarter across, half up
    EXPECT_LT(lit.at(56, 30)[0], 0.06f);      // far from it: the dark picture
    // A hand that stops pointing and moves on: no glow where it is now,
    // while the sparks it shed where it pointed live on.
    for (std::size_t i = 14; i < 20; ++i)
        samples[i] = at({0.75, 0.5}, false);
    const Frame after = render(SpellSparks::render(dark, SpellSparks::LayerHands{track(0, samples), 19.0 / 30}, false,
                                                   rect, 3, 0.6, 0.5, 1, *HandPoseFinder::standard()));
    EXPECT_LT(after.at(48, 18)[0], 0.06f);
    EXPECT_GT(after.at(16, 18)[0], 0.1f);

    // Live: a scripted hand held still at (40, 12) for a dozen frames.
    StillHand hand;
    hand.tip = {40.5, 12.5};
    Frame live;
    for (int n = 0; n < 12; ++n)
        live = render(SpellSparks::render(dark, std::nullopt, false, rect, 700 + n / 30.0, 0.6, 0.5, 1, hand));
    EXPECT_GT(live.at(40, 12)[0], 0.3f);
    // Nobody found: the picture as it is; also at negative times.
    EXPECT_EQ(largestDifference(render(SpellSparks::render(dark, std::nullopt, false, rect, -3, 0.6, 0.5, 1,
                                                           *HandPoseFinder::standard())),
                                render(dark)),
              0.0f);
    // The demo figure lights the icon at once.
    EXPECT_GT(largestDifference(render(SpellSparks::render(dark, std::nullopt, true, rect, -2, 0.6, 0.5, 1,
                                                           *HandPoseFinder::standard())),
                                render(dark)),
              0.1f);
}

} // namespace spellSparkTests
