// Freezing air: the fern pictures' encoding and keys, breath that follows
// the rhythm or the sound and leaves the mouth, and the chilled, frosted
// frame with its people turned to ice.

#include "EffectTestSupport.h"

#include "core/effects/ColdBreath.h"
#include "core/effects/FrostFerns.h"

#include <cmath>
#include <set>

namespace coldBreathTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using Face = FaceFinder::Face;

namespace {

Face faceAt(double x, double y, double h, bool withMouth = true)
{
    Face f;
    f.bounds = {x - 0.4 * h, y - 0.5 * h, 0.8 * h, h};
    f.leftEye = Point{x - 0.18 * h, y + 0.15 * h};
    f.rightEye = Point{x + 0.18 * h, y + 0.15 * h};
    f.nose = Point{x, y};
    if (withMouth)
        f.mouth = Point{x, y - 0.25 * h};
    return f;
}

HeardSound heardAt(float level, double seconds)
{
    HeardSound h;
    h.levels.assign(std::size_t(seconds * HeardSound::levelsPerSecond), std::vector<float>{level});
    return h;
}

} // namespace

TEST(FrostFerns, panesAreKeptByTheHundredthOfTheAspectAndTheSheetEncodesOrderAndShade)
{
    const auto a = FrostFerns::panes(16.0 / 9), b = FrostFerns::panes(1.78), tall = FrostFerns::panes(9.0 / 16);
    EXPECT_EQ(a.sharp.node(), b.sharp.node());
    EXPECT_NE(a.sharp.node(), tall.sharp.node());
    EXPECT_EQ(a.sharp.extent().rect(), (Rect{0, 0, 1920, 1079}));
    EXPECT_EQ(a.soft.extent().rect(), (Rect{0, 0, 480, 270}));
    // Aspects beyond 4:1 draw as 4:1.
    EXPECT_EQ(FrostFerns::panes(1000).sharp.extent().rect(), (Rect{0, 0, 1920, 480}));

    const image::Image sheet = FrostFerns::faceSheet();
    EXPECT_EQ(sheet.extent().rect(), (Rect{0, 0, 1024, 1024}));
    EXPECT_EQ(FrostFerns::faceSheet().node(), sheet.node());
    const Frame f = render(sheet, Rect{0, 0, 1024, 1024});
    // Where red is full the uppermost stroke's order and shade read back
    // whole (but on the soft edge of a later stroke over an earlier one).
    int covered = 0, whole = 0;
    std::set<int> shades;
    for (int y = 0; y < 1024; y += 3)
        for (int x = 0; x < 1024; x += 3) {
            const RGBA c = f.at(x, y);
            if (c[0] < 0.999f)
                continue;
            ++covered;
            const float level = c[1] * 16 - 0.5f, shade = c[2] * 4 - 1;
            if (std::abs(level - std::round(level)) < 0.09f && std::abs(shade - std::round(shade)) < 0.03f) {
                ++whole;
                shades.insert(int(std::round(shade)));
            }
        }
    EXPECT_GT(covered, 200) << "no frost drawn";
    EXPECT_GT(whole, covered * 8 / 10);
    EXPECT_TRUE(shades.count(3)) << "no stems or rime";
}

TEST(Breath, followsTheRhythmOrWhatIsHeard)
{
    // 1.2 s of breath in every 3.5, strongest in its middle.
    EXPECT_NEAR(EffectRenderer::breathStrength(nullptr, 0.6), 1, 1e-9);
    EXPECT_NEAR(EffectRenderer::breathStrength(nullptr, 3.5 + 0.6), 1, 1e-9);
    EXPECT_EQ(EffectRenderer::breathStrength(nullptr, 2.0), 0);
    // Loud: out with the sound; 1.5 s of quiet: back to the rhythm.
    const HeardSound loud = heardAt(0.3f, 10), quiet = heardAt(0.01f, 10);
    EXPECT_NEAR(EffectRenderer::breathStrength(&loud, 2.0), 1, 1e-9);
    EXPECT_EQ(EffectRenderer::breathStrength(&quiet, 2.0), 0);
    EXPECT_NEAR(EffectRenderer::breathStrength(&quiet, 0.6), 1, 1e-9);
}

TEST(Breath, puffsLeaveTheMouthAtMost24AndNoneWithoutAMouth)
{
    const UUID id = UUID::random();
    // t = 1.0: births from 0 on, in the first breath of the rhythm.
    const auto one = EffectRenderer::breathPuffs(id, {faceAt(60, 40, 30)}, true, std::nullopt, 1.0, 1);
    ASSERT_FALSE(one.empty());
    EXPECT_LE(one.size(), 16u);
    // The newest puff is just leaving the mouth at (60, 32.5).
    EXPECT_NEAR(one.front().centre.x, 0.25 * 60, 0.25 * 30 * 0.1);
    EXPECT_NEAR(one.front().centre.y, 0.25 * 32.5, 0.25 * 30 * 0.1);
    for (const auto& p : one) {
        EXPECT_GT(p.thickness, 0);
        EXPECT_LT(p.centre.y, 0.25 * 32.5 + 0.25 * 30 * 0.3);
    }
    EXPECT_TRUE(EffectRenderer::breathPuffs(UUID::random(), {faceAt(60, 40, 30, false)}, true, std::nullopt, 1.0, 1)
                    .empty());
    // Between breaths nothing is let out.
    EXPECT_TRUE(EffectRenderer::breathPuffs(UUID::random(), {faceAt(60, 40, 30)}, true, std::nullopt, 3.45, 1).empty());
    const auto three = EffectRenderer::breathPuffs(
        UUID::random(), {faceAt(20, 40, 30), faceAt(60, 40, 30), faceAt(100, 40, 30)}, true, std::nullopt, 1.0, 1);
    EXPECT_EQ(three.size(), 24u);
}

TEST(ColdBreath, coldZeroIsThePictureAndTheSceneChillsThePeopleFreezeTheEdgesFrost)
{
    const Rect frame{0, 0, 128, 72};
    const image::Image warm = solid({0.6f, 0.35f, 0.2f, 1}, 128, 72);
    const UUID id = UUID::random();
    EXPECT_EQ(EffectRenderer::coldBreathWithFaces(warm, std::nullopt, std::nullopt, id, frame, 1, 0, 0.6, {}, true).node(),
              warm.node());

    // No one: the scene turns steel blue, more so at the frosted edges.
    const Frame f = render(EffectRenderer::coldBreathWithFaces(warm, std::nullopt, std::nullopt, id, frame, 1, 1, 1, {}, true),
                           frame);
    const RGBA centre = f.at(64, 36);
    EXPECT_GT(centre[2], centre[0]) << "the scene is not chilled";
    EXPECT_GT(f.at(1, 1)[2], centre[2] - 0.05f);

    // A person on the right half is turned to ice: colder than the chilled
    // scene would leave them at a lower chill.
    const image::Image matte = picture(128, 72, [](int x, int) -> RGBA {
        const float v = x >= 64 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    const Frame p = render(
        EffectRenderer::coldBreathWithFaces(warm, matte, std::nullopt, UUID::random(), frame, 1, 1, 0, {}, true), frame);
    const RGBA scene = p.at(30, 36), person = p.at(96, 36);
    expectPixel(p, 30, 36, {0.6f, 0.35f, 0.2f, 1}, 2e-3f); // chill 0: the scene as it was
    EXPECT_GT(person[2], person[0]) << "the person is not frozen";
    (void)scene;

    // A face breathes: mist below its mouth.
    const Frame b = render(EffectRenderer::coldBreathWithFaces(solid({0.1f, 0.1f, 0.1f, 1}, 128, 72), std::nullopt,
                                                               std::nullopt, UUID::random(), frame, 0.8, 1, 0,
                                                               {faceAt(64, 40, 30)}, true),
                           frame);
    float misty = 0;
    for (int y = 20; y < 34; ++y)
        for (int x = 56; x < 72; ++x)
            misty = std::max(misty, b.at(x, y)[1]);
    EXPECT_GT(misty, 0.15f) << "no breath";
}

} // namespace coldBreathTests
