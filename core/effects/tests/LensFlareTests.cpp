// Flares and their kin seen where a person would look: ghosts on the line
// through a highlight and the frame centre, broad light suppressed, star
// rays by the number of points, the light's centroid, the prism's faces.

#include "EffectTestSupport.h"

#include "core/effects/EffectRenderer.h"
#include "core/effects/LensFlare.h"
#include "core/effects/MirrorBall.h"

#include <cmath>
#include <numbers>

namespace lensFlareTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

// Values given here overwrite the parameters that make() set up; a parameter not named keeps what
// make() gave it, so a test names just what it depends on.
Effect effectOf(EffectKind::Value kind, const std::map<std::string, double>& values = {})
{
    Effect e = Effect::make(UUID(), kind);
    for (const auto& [k, v] : values)
        e.parameters[k] = v;
    return e;
}

// Dark grey with white squares of side `side` at the given lower-left corners.
image::Image withHighlights(int w, int h, const std::vector<Point>& corners, int side)
{
    return picture(w, h, [&](int x, int y) -> RGBA {
        // The square is half open: corner (200, 110) with side 4 lights pixels 200 to 203 by 110
        // to 113, so its centre lies at corner + side / 2, here (202, 112). The star and centroid
        // tests build on this and on the 0.05 background.
        for (const Point& c : corners)
            if (x >= c.x && x < c.x + side && y >= c.y && y < c.y + side)
                return {1, 1, 1, 1};
        return {0.05f, 0.05f, 0.05f, 1};
    });
}

// Takes the highest green value in a square of 2 × reach + 1 pixels a side, 9 by default, so a
// ghost may land a few pixels off its computed place. Pixels outside the frame are skipped, and a
// window wholly outside gives 0.
float brightestNear(const Frame& f, double cx, double cy, int reach = 4)
{
    float most = 0;
    for (int y = int(cy) - reach; y <= int(cy) + reach; ++y)
        for (int x = int(cx) - reach; x <= int(cx) + reach; ++x)
            if (x >= 0 && y >= 0 && x < f.width && y < f.height)
                most = std::max(most, f.at(x, y)[1]);
    return most;
}

float total(const Frame& f)
{
    // Summed in double because a frame of 256 × 144 adds up 36864 pixels, many of them tiny. Alpha
    // is left out.
    double sum = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            sum += f.at(x, y)[0] + f.at(x, y)[1] + f.at(x, y)[2];
    return float(sum);
}

} // namespace

TEST(LensFlareLayer, ghostsLieOnTheLineThroughTheHighlightAndTheCentre)
{
    // 256 × 144, centre (128, 72); a 4 × 4 highlight centred at (202, 112).
    const Rect frame{0, 0, 256, 144};
    const Frame f = render(lensFlareLayer(withHighlights(256, 144, {{200, 110}}, 4), std::nullopt, frame, 144, 1), frame);
    const Point c{128, 72}, light{202, 112};
    for (double s : {-0.32, -0.58, -0.95, -1.45, 0.45}) {
        // With the light at (74, 40) from the centre, scale -0.32 gives (104.32, 59.2). Negative
        // scales fall on the far side of the centre from the light.
        const Point at{c.x + s * (light.x - c.x), c.y + s * (light.y - c.y)};
        // The same distance from the centre, off the line.
        const Point off{c.x + s * (light.x - c.x), c.y - s * (light.y - c.y)};
        // Mirroring just the vertical offset keeps the distance from the centre, so a glow that is
        // merely round would be as bright in both places. At the smallest scale the two points are
        // 25.6 pixels apart, so their 9-pixel windows do not overlap.
        const float on = brightestNear(f, at.x, at.y), beside = brightestNear(f, off.x, off.y);
        EXPECT_GT(on, 0.05f) << "no ghost at scale " << s;
        EXPECT_GT(on, 3 * beside + 0.01f) << "scale " << s;
    }
}

TEST(LensFlareLayer, nothingAboveTheThresholdIsBlackAndBroadLightFlaresFarLessThanAPoint)
{
    const Rect frame{0, 0, 256, 144};
    const image::Image dim = solid({0.85f, 0.85f, 0.85f, 1}, 256, 144);
    const Frame none = render(lensFlareLayer(dim, std::nullopt, frame, 144, 1), frame);
    // The layer holds the added light alone, without the picture, so a grey of 0.85 must sum to
    // almost nothing.
    EXPECT_LT(total(none), 1e-3f);

    // Light per lit pixel: a 4 × 4 point against a 64 × 48 sky.
    const Frame point = render(lensFlareLayer(withHighlights(256, 144, {{60, 40}}, 4), std::nullopt, frame, 144, 1), frame);
    const Frame sky = render(lensFlareLayer(picture(256, 144, [](int x, int y) -> RGBA {
                                                const float v = (x >= 40 && x < 104 && y >= 80 && y < 128) ? 1.0f : 0.05f;
                                                return {v, v, v, 1};
                                            }),
                                            std::nullopt, frame, 144, 1),
                             frame);
    // Keeps the ratio below meaningful: with hardly any flare from the point it would compare
    // noise.
    EXPECT_GT(total(point), 1.0f);
    // The sky has 3072 lit pixels against 16, so it may give more light in total, up to 38.4 times
    // the point's, but less than a fifth as much per pixel.
    EXPECT_LT(total(sky) / (64 * 48), 0.2f * total(point) / 16);
}

TEST(LensFlareEffects, intensityZeroAndAPlainPictureLeaveItAsItWas)
{
    const image::Image input = withHighlights(128, 72, {{90, 50}}, 4);
    const Rect frame{0, 0, 128, 72};
    for (auto kind : {EffectKind::lensFlare, EffectKind::spectralStar, EffectKind::lightShafts}) {
        // A fresh request for each kind, so nothing carries over from one effect to the next.
        EffectRenderer::Request r;
        r.image = input;
        r.rect = frame;
        r.height = 72;
        const Frame out = render(EffectRenderer::render(effectOf(kind, {{"intensity", 0}}), r), frame);
        EXPECT_LT(largestDifference(out, render(input, frame)), 1e-4f) << EffectKind(kind).rawValue();
    }
    // A dim flat picture has no light to flare.
    const image::Image flat = solid({0.3f, 0.3f, 0.3f, 1}, 128, 72);
    EffectRenderer::Request r;
    r.image = flat;
    r.rect = frame;
    r.height = 72;
    const Frame out = render(EffectRenderer::render(effectOf(EffectKind::lensFlare, {{"intensity", 1}}), r), frame);
    expectPixel(out, 64, 36, {0.3f, 0.3f, 0.3f, 1}, 1e-3f);
}

TEST(SpectralStar, fourPointsMakeFourRaysAndFiveOrSixMakeSix)
{
    // A highlight at the centre of 384 × 216: rays of length 0.2 × 216 ≈ 43
    // at angle 0.3 plus π / lines for each further line, both ways.
    const Rect frame{0, 0, 384, 216};
    const image::Image input = withHighlights(384, 216, {{190, 106}}, 4);
    // Adds up the green light at three distances on both sides of the centre. The samples start at
    // 12, clear of the 4 × 4 highlight, and end at 20, well within the ray's 43. Taking off 0.05
    // per sample leaves about 0 where there is no ray.
    const auto along = [&](const Frame& f, double angle) {
        float sum = 0;
        for (double d : {12.0, 16.0, 20.0}) {
            const double x = 192 + d * std::cos(angle), y = 108 + d * std::sin(angle);
            sum += f.at(int(x), int(y))[1] + f.at(int(2 * 192 - x), int(2 * 108 - y))[1] - 2 * 0.05f;
        }
        return sum;
    };
    const auto star = [&](double points) {
        EffectRenderer::Request r;
        r.image = input;
        r.rect = frame;
        r.height = 216;
        return render(EffectRenderer::render(effectOf(EffectKind::spectralStar, {{"points", points}, {"intensity", 1}}), r),
                      frame);
    };
    constexpr double pi = std::numbers::pi;
    const Frame four = star(4), five = star(5), six = star(6);
    EXPECT_GT(along(four, 0.3), 0.05f);
    // Four points are two lines, at 0.3 and 0.3 + π / 2, and π / 3 falls 30° from the nearer one.
    // Six points are three lines π / 3 apart, so there π / 2 is the gap midway between two rays
    // and the comparison turns round.
    EXPECT_GT(along(four, 0.3 + pi / 2), 2 * along(four, 0.3 + pi / 3));
    EXPECT_GT(along(five, 0.3 + pi / 3), 2 * along(five, 0.3 + pi / 2));
    EXPECT_LT(largestDifference(five, six), 1e-5f);
}

TEST(LightCentroid, weighsTheBrightestPixelsAndCentresABlackPicture)
{
    const auto centroidOf = [](const image::Image& p) {
        const Frame f = render(lightCentroid(p), Rect{0, 0, 1, 1});
        const RGBA a = f.at(0, 0);
        // Red and green carry the weighted sums of x and y and blue the sum of the weights, so the
        // position appears after dividing. The lower limit avoids a division by zero.
        return Point{a[0] / std::max(a[2], 1e-6f), a[1] / std::max(a[2], 1e-6f)};
    };
    const Point black = centroidOf(solid({0, 0, 0, 1}));
    EXPECT_NEAR(black.x, 0.5, 0.01);
    EXPECT_NEAR(black.y, 0.5, 0.01);

    // A 2 × 2 white spot at pixels 48–49, 8–9 of a black 64 × 36 picture:
    // weights 1 + 0.0002 there and 0.0002 elsewhere.
    const image::Image spot = withHighlights(64, 36, {{48, 8}}, 2);
    double sx = 0, sy = 0, sw = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool lit = x >= 48 && x < 50 && y >= 8 && y < 10;
            // The 0.0002 added to each pixel is what puts a black picture's centroid in the
            // middle. Here it also counts: over 2304 pixels it adds 0.46 to the spot's weight of
            // 4, pulling x from 0.766 to about 0.738, more than the tolerance of 0.01.
            const double w = (lit ? 1.0 : std::pow(0.05, 8)) + 0.0002;
            sx += (x + 0.5) / 64 * w;
            sy += (y + 0.5) / 36 * w;
            sw += w;
        }
    const Point found = centroidOf(spot);
    EXPECT_NEAR(found.x, sx / sw, 0.01);
    EXPECT_NEAR(found.y, sy / sw, 0.01);
}

TEST(PrismFilter, threeImagesAreACentreBandFlankedByShiftedCopies)
{
    // Green ramps with x (pixel x holds x / 63). Height 36, spread 0.5: the
    // copies are shifted by 36 × 0.345 = 12.42, the band is 8.64 either side.
    const image::Image ramp = picture(64, 36, [](int x, int) -> RGBA { return {0.2f, float(x) / 63, 0.4f, 1}; });
    EffectRenderer::Request r;
    r.image = ramp;
    r.rect = {0, 0, 64, 36};
    r.height = 36;
    const Frame f = render(EffectRenderer::render(effectOf(EffectKind::prismFilter, {{"facets", 3}, {"spread", 0.5}}), r));
    const double offset = 36 * (0.22 + 0.25 * 0.5);
    // Pixel x has its centre at x + 0.5, hence the half taken off. Positions beyond the ramp hold
    // its end value.
    const auto rampAt = [](double position) { return float(std::clamp((position - 0.5) / 63, 0.0, 1.0)); };
    // Both points lie in the band from 23.36 to 40.64, where the picture is unchanged; the second,
    // at row 5, shows that the band is not limited to the middle row.
    expectPixel(f, 32, 18, {0.2f, 32.0f / 63, 0.4f, 1});
    expectPixel(f, 30, 5, {0.2f, 30.0f / 63, 0.4f, 1});
    // Pixel 58 reads the ramp at 58.5 - 12.42 = 46.08, which is 0.723, and the side copies' scale
    // and lift make it 0.687. On the left the shift has the opposite sign.
    EXPECT_NEAR(f.at(58, 18)[1], rampAt(58.5 - offset) * 0.88f + 0.05f, 3e-3f);
    EXPECT_NEAR(f.at(5, 18)[1], rampAt(5.5 + offset) * 0.88f + 0.05f, 3e-3f);
    // Red is the same everywhere, so this checks the scale and lift without the shift.
    EXPECT_NEAR(f.at(58, 18)[0], 0.2f * 0.88f + 0.05f, 3e-3f);
}

TEST(MirrorBall, spotsLightADimmedRoomTheSameWayEachTimeAndTurnWithTime)
{
    // The last argument runs the size from 0.012 to 0.052 of the height and the first multiplies
    // it. At height 10 the result would be 0.12, so the minimum of 1 applies.
    EXPECT_NEAR(mirrorBallSpotSize(1, 1080, 0), 12.96, 1e-9);
    EXPECT_NEAR(mirrorBallSpotSize(1, 1080, 1), 56.16, 1e-9);
    EXPECT_NEAR(mirrorBallSpotSize(3, 1080, 1), 3 * 56.16, 1e-9);
    EXPECT_EQ(mirrorBallSpotSize(1, 10, 0), 1);

    // Mid grey, nobody: where no spot falls the room is dimmed to 22 %, and
    // the default amount 0.9 lets a tenth of the picture through.
    const image::Image grey = solid({0.5f, 0.5f, 0.5f, 1}, 128, 72);
    const Rect frame{0, 0, 128, 72};
    const auto drawn = [&](double mix, double time) {
        EffectRenderer::Request r;
        r.image = grey;
        r.rect = frame;
        r.height = 72;
        r.time = time;
        r.matte = solid({0, 0, 0, 1}, 128, 72);
        return render(EffectRenderer::render(effectOf(EffectKind::mirrorBall, {{"mix", mix}}), r), frame);
    };
    const Frame full = drawn(1, 2), again = drawn(1, 2), later = drawn(1, 3), blended = drawn(0.9, 2);
    int dark = 0, lit = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 128; ++x) {
            const float g = full.at(x, y)[1];
            // Dimmed grey is 0.22 × 0.5 = 0.11. The blend is checked on these pixels because their
            // full-strength value is known: 0.9 × 0.11 + 0.1 × 0.5 = 0.149.
            if (std::abs(g - 0.11f) < 2e-3f) {
                ++dark;
                EXPECT_NEAR(blended.at(x, y)[1], 0.9f * 0.11f + 0.1f * 0.5f, 2e-3f);
            } else {
                // Spots may only add light to the dimmed room, so a pixel that differs from 0.11
                // has to be brighter.
                EXPECT_GT(g, 0.11f);
                ++lit;
            }
        }
    EXPECT_GT(dark, 128 * 72 / 3);
    EXPECT_GT(lit, 100) << "no spots";
    EXPECT_EQ(largestDifference(full, again), 0.0f);
    EXPECT_GT(largestDifference(full, later), 0.2f);
    // A mix of 0 gives the picture back, without even the dimming.
    EXPECT_LT(largestDifference(drawn(0, 2), render(grey, frame)), 1e-6f);
}

} // namespace lensFlareTests
