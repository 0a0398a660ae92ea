// Pixel probes where the looks give numbers: grain statistics, scan-line
// period, the colour-clash and four-colour palettes, the tape's sideways
// wobble, the dispatch rules (lift room, tint colour, tilt-shift mask, mix),
// headroom handling and clones.

#include "EffectTestSupport.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/effects/EffectRenderer.h"
#include "core/effects/LiveClones.h"
#include "core/effects/PixelArtLooks.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <cmath>
#include <set>

namespace effectProbeTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

float toLinear(float g) { return std::pow(std::max(g, 0.0f), 2.2f); }
float toGamma(float l) { return std::pow(std::max(l, 0.0f), 1 / 2.2f); }

Effect effectOf(EffectKind::Value kind, const std::map<std::string, double>& values = {})
{
    Effect e = Effect::make(UUID(), kind);
    for (const auto& [k, v] : values)
        e.parameters[k] = v;
    return e;
}

EffectRenderer::Request requestOf(const image::Image& input, double time = 0)
{
    EffectRenderer::Request r;
    r.image = input;
    r.rect = input.extent().rect();
    r.height = r.rect.height;
    r.time = time;
    return r;
}

Frame drawn(const Effect& e, const image::Image& input, double time = 0)
{
    return render(EffectRenderer::render(e, requestOf(input, time)).cropped(input.extent().rect()),
                  input.extent().rect());
}

} // namespace

TEST(FilmGrain, isCentredOnThePictureBoundedByItsStrengthAndFollowsTheFilmFrame)
{
    // Mid grey in gamma terms: the response is 0.3 + 3 × 0.25 = 1.05, so no
    // pixel moves further than (0.85 + 0.3) × 0.5 × 0.32 × amount × 1.05.
    const float grey = toLinear(0.5f);
    const image::Image flat = solid({grey, grey, grey, 1});
    const double amount = 1;
    const Frame a = drawn(effectOf(EffectKind::filmGrain, {{"amount", amount}, {"size", 0}}), flat, 0);
    double sum = 0, sumSq = 0, most = 0;
    int n = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const double d = toGamma(a.at(x, y)[1]) - 0.5;
            sum += d;
            sumSq += d * d;
            most = std::max(most, std::abs(d));
            ++n;
        }
    const double mean = sum / n, sd = std::sqrt(sumSq / n - mean * mean);
    EXPECT_NEAR(mean, 0, 0.03);
    EXPECT_GT(sd, 0.01) << "no grain to see";
    EXPECT_LE(most, 1.15 * 0.5 * 0.32 * amount * 1.05 + 1e-3);

    const Effect e = effectOf(EffectKind::filmGrain, {{"amount", 1}});
    const Frame f0 = drawn(e, flat, 0.0), sameFrame = drawn(e, flat, 0.5 / 24), next = drawn(e, flat, 1.0 / 24),
                wrapped = drawn(e, flat, 997.0 / 24 + 0.01);
    EXPECT_LT(largestDifference(f0, sameFrame), 1e-6f) << "grain changes within one film frame";
    EXPECT_GT(largestDifference(f0, next), 0.01f) << "grain does not change with the film frame";
    EXPECT_LT(largestDifference(f0, wrapped), 2e-3f) << "the pattern does not repeat after 997 frames";
}

TEST(FilmGrain, amountZeroDecodesBackExactlyAlsoAboveOne)
{
    image::RenderHeadroomScope hdr(2.0);
    const image::Image bright = solid({2.5f, 0.3f, 1.2f, 1});
    const Frame f = drawn(effectOf(EffectKind::filmGrain, {{"amount", 0}}), bright);
    expectPixel(f, 10, 10, {2.5f, 0.3f, 1.2f, 1}, 2e-3f);
}

TEST(Scanlines, lineCentresRepeatEveryLineAndTheGapsBetweenAreDarker)
{
    // Size 1 at a 36-pixel canvas: 36 / 11.5 rounds to 3 lines, 12 pixels each.
    const float grey = toLinear(0.5f);
    const Frame f = drawn(effectOf(EffectKind::scanlines, {{"intensity", 1}, {"size", 1}}), solid({grey, grey, grey, 1}));
    // Centres of lines 0, 1, 2 lie at y = 30, 18, 6 (pixel rows 29, 17, 5);
    // the gaps between them at y = 24 and 12.
    for (int centre : {17, 5})
        EXPECT_NEAR(f.at(20, centre)[1], f.at(20, 29)[1], 2e-3f);
    EXPECT_NEAR(f.at(20, 29)[1], 1.3f * grey * (1 + std::exp(-0.5f / (0.34f * 0.34f))), 0.02f);
    for (int gap : {23, 11})
        EXPECT_LT(f.at(20, gap)[1], 0.75f * f.at(20, 29)[1]);
}

TEST(PictureTube, linesFollowTheHeightWithinTheirLimits)
{
    PictureTubeSettings s;
    s.autoLines = true;
    EXPECT_EQ(pictureTubeLines(1080, s), 360);
    EXPECT_EQ(pictureTubeLines(300, s), 120);
    EXPECT_EQ(pictureTubeLines(2160, s), 576);
    s.autoLines = false;
    s.lines = 77;
    EXPECT_EQ(pictureTubeLines(1080, s), 77);
}

TEST(AnalogSignal, jitterMovesLinesSidewaysWithinHalfItsSpanAndAQuietSignalKeepsThePicture)
{
    // Black left of x = 32, white from it.
    const image::Image edge = picture(64, 36, [](int x, int) -> RGBA {
        const float v = x >= 32 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    AnalogSignalSettings quiet;
    quiet.lines = 36;
    quiet.chroma = 1;
    const Frame calm = render(applyAnalogSignal(edge, quiet));
    for (int y = 0; y < 36; ++y) {
        expectPixel(calm, 31, y, {0, 0, 0, 1}, 2e-3f);
        expectPixel(calm, 32, y, {1, 1, 1, 1}, 2e-3f);
    }
    AnalogSignalSettings wobbly = quiet;
    wobbly.jitter = 8;
    wobbly.seed = 5;
    const Frame w = render(applyAnalogSignal(edge, wobbly));
    int moved = 0;
    for (int y = 0; y < 36; ++y) {
        // At most 4 pixels either way.
        EXPECT_LT(w.at(27, y)[1], 0.02f) << "row " << y;
        EXPECT_GT(w.at(36, y)[1], 0.98f) << "row " << y;
        if (std::abs(w.at(31, y)[1] - calm.at(31, y)[1]) > 0.5f || std::abs(w.at(32, y)[1] - calm.at(32, y)[1]) > 0.5f)
            ++moved;
    }
    EXPECT_GT(moved, 3) << "jitter moved no line";
}

TEST(Vhs, theTapeWobblesWithinItsBoundsAndTheSeedWrapsAt997)
{
    const image::Image edge = picture(64, 36, [](int x, int) -> RGBA {
        const float v = x >= 32 ? 0.8f : 0.05f;
        return {v, v, v, 1};
    });
    AnalogSignalSettings s = camcorderSignalSettings(64, 1, 3);
    const Frame a = render(applyAnalogSignal(edge, s));
    s.seed = 3 + 997;
    const Frame b = render(applyAnalogSignal(edge, s));
    EXPECT_LT(largestDifference(a, b), 1e-3f);
    // The worn tape at full wear: jitter 1.5 × 0.0012 × 64, the band shift
    // 0.015 × 64 and the head-switch tear 0.045 × 64 near the bottom, the flag
    // 0.006 × 64 at the top: far from the edge and the bottom rows nothing moves.
    const Frame v = drawn(effectOf(EffectKind::vhs, {{"mix", 1}, {"wear", 1}}), edge, 1.0);
    for (int y = 4; y < 32; ++y) {
        EXPECT_LT(toGamma(v.at(20, y)[1]), 0.5f) << "row " << y;
        EXPECT_GT(toGamma(v.at(44, y)[1]), 0.5f) << "row " << y;
    }
}

TEST(ColourClash, everyDotTakesOneOfTheEightColoursAtOneOfTwoBrightnesses)
{
    const image::Image input = picture(64, 36, [](int x, int y) -> RGBA {
        return {float(x) / 63, float(y) / 35, float((x * 7 + y * 3) % 11) / 10, 1};
    });
    const Frame f = drawn(effectOf(EffectKind::colourClash, {{"size", 1}}), input);
    const std::set<float> levels{0.0f, toLinear(0.84f), 1.0f};
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = f.at(x, y)[std::size_t(c)];
                const bool onLevel = std::any_of(levels.begin(), levels.end(), [v](float l) { return std::abs(v - l) < 2e-3f; });
                ASSERT_TRUE(onLevel) << "pixel " << x << ", " << y << " channel " << c << " = " << v;
            }
    // A flat block keeps its one colour: pure red stays red.
    // A flat block keeps its one colour: pure red stays red, at the dimmer
    // brightness because red's luma (0.299) is below one half.
    const Frame red = drawn(effectOf(EffectKind::colourClash), solid({1, 0, 0, 1}));
    expectPixel(red, 5, 5, {toLinear(0.84f), 0, 0, 1});
    expectPixel(red, 60, 30, {toLinear(0.84f), 0, 0, 1});
    const Frame yellow = drawn(effectOf(EffectKind::colourClash), solid({1, 1, 0, 1}));
    expectPixel(yellow, 30, 20, {1, 1, 0, 1});
}

TEST(Cga, everyPixelIsAPaletteColourAndDotsAreUniform)
{
    const image::Image input = picture(64, 36, [](int x, int y) -> RGBA {
        return {float(x) / 63, float(y) / 35, 0.5f, 1};
    });
    for (const double choice : {0.49, 0.5}) {
        const auto palette = cgaPalette(choice);
        const Frame f = drawn(effectOf(EffectKind::cga, {{"palette", choice}, {"size", 1}}), input);
        std::set<int> used;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                const RGBA p = f.at(x, y);
                int index = -1;
                for (int i = 0; i < 4; ++i) {
                    const auto& c = palette[std::size_t(i)];
                    if (std::abs(p[0] - toLinear(float(c.red))) < 2e-3f && std::abs(p[1] - toLinear(float(c.green))) < 2e-3f &&
                        std::abs(p[2] - toLinear(float(c.blue))) < 2e-3f)
                        index = i;
                }
                ASSERT_GE(index, 0) << "pixel " << x << ", " << y << " is no palette colour";
                used.insert(index);
            }
        EXPECT_GE(used.size(), 3u);
    }
    // Flat black and white take palette entries 0 and 3 whatever the dither.
    const Frame black = drawn(effectOf(EffectKind::cga), solid({0, 0, 0, 1}));
    const Frame white = drawn(effectOf(EffectKind::cga), solid({1, 1, 1, 1}));
    for (int x = 0; x < 8; ++x) {
        expectPixel(black, x, 30, {0, 0, 0, 1});
        expectPixel(white, x, 30, {1, 1, 1, 1});
    }
    EXPECT_EQ(cgaPalette(0.49)[1], (PaletteColour{0.33, 1, 1}));
    EXPECT_EQ(cgaPalette(0.5)[1], (PaletteColour{0.33, 1, 0.33}));
}

TEST(GameBoy, drawsInFourGreensAndAPreviousFrameLingers)
{
    const std::set<std::array<int, 3>> greens{{15, 56, 15}, {48, 98, 48}, {139, 172, 15}, {155, 188, 15}};
    const image::Image input = picture(64, 36, [](int x, int) -> RGBA { return {float(x) / 63, float(x) / 63, float(x) / 63, 1}; });
    const Frame f = drawn(effectOf(EffectKind::gameBoy, {{"grid", 0}}), input);
    for (int x = 0; x < 64; ++x) {
        const RGBA p = f.at(x, 10);
        const std::array<int, 3> code{int(std::lround(toGamma(p[0]) * 255)), int(std::lround(toGamma(p[1]) * 255)),
                                      int(std::lround(toGamma(p[2]) * 255))};
        EXPECT_TRUE(greens.count(code)) << "pixel " << x << ": " << code[0] << ", " << code[1] << ", " << code[2];
    }
    // Black with a white previous frame: 35 % of its brightness lingers, so
    // the darkest shade gives way to a lighter one.
    EffectRenderer::Request r = requestOf(solid({0, 0, 0, 1}));
    const Frame alone = render(EffectRenderer::render(effectOf(EffectKind::gameBoy, {{"grid", 0}}), r).cropped(r.rect));
    r.previous = solid({1, 1, 1, 1});
    const Frame ghosted = render(EffectRenderer::render(effectOf(EffectKind::gameBoy, {{"grid", 0}}), r).cropped(r.rect));
    EXPECT_NEAR(toGamma(alone.at(3, 3)[1]) * 255, 56, 1);
    EXPECT_GT(largestDifference(alone, ghosted), 0.01f);
}

TEST(EffectDispatch, theLiftRoomFollowsTheKind)
{
    EXPECT_FALSE(EffectRenderer::litRoom(EffectKind::exposure, 2).has_value());
    EXPECT_FALSE(EffectRenderer::litRoom(EffectKind::tint, 2).has_value());
    EXPECT_FALSE(EffectRenderer::litRoom(EffectKind::sharpen, 2).has_value());
    EXPECT_EQ(EffectRenderer::litRoom(EffectKind::bloom, 2), 0.5);
    EXPECT_EQ(EffectRenderer::litRoom(EffectKind::lightShafts, 3), 1.0);
    EXPECT_EQ(EffectRenderer::litRoom(EffectKind::blur, 2), 0.0);
    EXPECT_EQ(EffectRenderer::litRoom(EffectKind::vignette, 2), 0.0);
    EXPECT_EQ(EffectRenderer::litRoom(EffectKind::prismFilter, 2), 0.0);
}

TEST(EffectDispatch, tintColoursAreTheHuesOfATurn)
{
    using T = EffectRenderer::TintColour;
    EXPECT_EQ(EffectRenderer::tintColour(0), (T{1, 0, 0}));
    EXPECT_EQ(EffectRenderer::tintColour(1), (T{1, 0, 0}));
    EXPECT_EQ(EffectRenderer::tintColour(0.5), (T{0, 1, 1}));
    const auto yellow = EffectRenderer::tintColour(1.0 / 6);
    EXPECT_NEAR(yellow.red, 1, 1e-9);
    EXPECT_NEAR(yellow.green, 1, 1e-9);
    EXPECT_NEAR(yellow.blue, 0, 1e-9);
    EXPECT_EQ(EffectRenderer::tintColour(-0.5), (T{0, 1, 1}));
}

TEST(EffectDispatch, theTiltShiftMaskIsSharpAroundTheFocusAndFullyBlurredFarFromIt)
{
    const Rect tall{0, 0, 2, 1000};
    const Frame m = render(EffectRenderer::tiltShift(tall, 0.5), tall);
    for (int y : {421, 500, 578})
        EXPECT_LT(m.at(0, y)[0], 1e-3f) << y;
    for (int y : {0, 168, 832, 999})
        EXPECT_GT(m.at(0, y)[0], 0.999f) << y;
    EXPECT_GT(m.at(0, 700)[0], 0.05f);
    EXPECT_LT(m.at(0, 700)[0], 0.95f);
}

TEST(EffectDispatch, aMixOfOneIsTheLookAndZeroIsThePictureItself)
{
    const image::Image input = solid({0.2f, 0.4f, 0.6f, 1});
    const image::Image look = solid({1, 0, 0, 1});
    EXPECT_EQ(EffectRenderer::mixBlend(look, input, 1).node(), look.node());
    EXPECT_EQ(EffectRenderer::mixBlend(look, input, 0).node(), input.node());
    expectPixel(render(EffectRenderer::mixBlend(look, input, 0.5f)), 3, 3, {0.6f, 0.2f, 0.3f, 1});
    // mono at mix 0 hands back the picture object itself.
    EffectRenderer::Request r = requestOf(input);
    EXPECT_EQ(EffectRenderer::render(effectOf(EffectKind::mono, {{"mix", 0}}), r).node(), input.node());
}

TEST(EffectHeadroom, highlightsSurviveWideFramesAndAreClampedInStandardOnes)
{
    const image::Image bright = solid({3, 3, 3, 1});
    {
        image::RenderHeadroomScope hdr(2.0);
        EXPECT_GT(render(EffectRenderer::clampForHeadroom(bright)).at(1, 1)[0], 2.9f);
        // The photo looks style the clamped picture and add the light above 1 back.
        EXPECT_GT(drawn(effectOf(EffectKind::mono), bright).at(1, 1)[0], 2.0f);
        EXPECT_GT(drawn(effectOf(EffectKind::chrome), bright).at(1, 1)[0], 2.0f);
        // Exposure has no lift step: +2 EV of 0.5 is 2 in a list too.
        EffectRenderer::Request r = requestOf(solid({0.5f, 0.5f, 0.5f, 1}));
        r.height = 36;
        const Frame up = render(EffectRenderer::apply({effectOf(EffectKind::exposure, {{"ev", 2}})}, r));
        expectPixel(up, 4, 4, {2, 2, 2, 1}, 0.01f);
        // Blur may not rise above the picture under it (room 0.0001).
        const Frame blurred = render(EffectRenderer::apply({effectOf(EffectKind::blur)}, requestOf(bright)));
        EXPECT_LT(blurred.at(30, 18)[0], 3.01f);
    }
    image::RenderHeadroomScope sdr(1.0);
    expectPixel(render(EffectRenderer::clampForHeadroom(bright)), 1, 1, {1, 1, 1, 1});
}

TEST(Clones, previewCopiesStepSidewaysAndFadeWithDistance)
{
    const image::Image still = solid({0.5f, 0.5f, 0.5f, 1});
    const image::Image person = solid({1, 1, 1, 1}, 8, 36);
    auto copies = EffectRenderer::previewCopies(still, person, 3);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_NEAR(copies[0].opacity, 1 - 1.4 / 3, 1e-9);
    EXPECT_NEAR(copies[1].opacity, 1 - 0.7 / 3, 1e-9);
    EXPECT_NEAR(copies[2].opacity, 1, 1e-9);
    // Shifted by −0.48 W, −0.32 W, −0.16 W: a person at the left edge leaves
    // the picture, so its masks are black; move the person to the right.
    const image::Image right = person.transformed(AffineTransform::translation(56, 0));
    copies = EffectRenderer::previewCopies(still, right, 3);
    // 0.16 × 64 = 10.24: the nearest copy's person covers x 45.76 … 53.76.
    const Frame nearest = render(copies[2].person);
    EXPECT_GT(nearest.at(50, 10)[0], 0.99f);
    EXPECT_LT(nearest.at(58, 10)[0], 0.01f);
    const auto ten = EffectRenderer::previewCopies(still, person, 10);
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_NEAR(ten[0].opacity, 0.37, 1e-9);
}

TEST(Clones, copiesAppearThroughTheirMasksAndTheLivePersonStaysOnTop)
{
    // The live picture is blue; one earlier copy (red) has its person at the
    // left third, the live person (scripted matte) stands in the middle third.
    const image::Image live = solid({0, 0, 1, 1});
    const image::Image earlier = solid({1, 0, 0, 1});
    const auto third = [](int from) {
        return picture(64, 36, [from](int x, int) -> RGBA {
            const float v = x >= from && x < from + 21 ? 1.0f : 0.0f;
            return {v, v, v, 1};
        });
    };
    const image::Image copyPerson = third(0).unpremultiplied();
    std::vector<EffectRenderer::Copy> copies{{earlier, third(0), 1}, {solid({0, 1, 0, 1}), third(21), 1}};

    EffectRenderer::Request r = requestOf(live);
    r.copies = copies;
    r.detector = std::make_shared<vision::testing::ScriptedPersonMask>(
        std::vector<std::optional<image::PixelBuffer>>{std::nullopt});
    // Without a matte and with a detector that finds nobody, the copies are
    // pasted and nothing is put back on top.
    Frame f = render(EffectRenderer::render(effectOf(EffectKind::clones), r).cropped(r.rect));
    expectPixel(f, 5, 10, {1, 0, 0, 1});
    expectPixel(f, 30, 10, {0, 1, 0, 1});
    expectPixel(f, 55, 10, {0, 0, 1, 1});
    // A scripted matte over the middle third: the live person covers the
    // newer copy there.
    auto mask = vision::testing::ScriptedPersonMask::flat(64, 36, 0);
    for (int y = 0; y < 36; ++y)
        for (int x = 21; x < 42; ++x)
            mask.row(0, y)[x] = 255;
    r.detector = std::make_shared<vision::testing::ScriptedPersonMask>(
        std::vector<std::optional<image::PixelBuffer>>{mask});
    f = render(EffectRenderer::render(effectOf(EffectKind::clones), r).cropped(r.rect));
    expectPixel(f, 5, 10, {1, 0, 0, 1});
    expectPixel(f, 30, 10, {0, 0, 1, 1});
    // A copy at half opacity shows at half strength.
    r.copies = {{earlier, third(0), 0.5}};
    r.detector = std::make_shared<vision::testing::ScriptedPersonMask>();
    f = render(EffectRenderer::render(effectOf(EffectKind::clones), r).cropped(r.rect));
    expectPixel(f, 5, 10, {0.5f, 0, 0.5f, 1});
    // No copies: the picture itself, and the detector is never asked.
    auto quiet = std::make_shared<vision::testing::ScriptedPersonMask>();
    r.copies.clear();
    r.detector = quiet;
    EXPECT_EQ(EffectRenderer::render(effectOf(EffectKind::clones), r).node(), live.node());
    EXPECT_TRUE(quiet->shown().empty());
}

TEST(LiveClones, snapshotsAreTakenEveryIntervalShownFullyAndFadeOverTheirLastSecond)
{
    image::ImageContext context;
    EffectRenderer::LiveClones store(context);
    const Effect e = effectOf(EffectKind::clones, {{"interval", 1.5}, {"count", 3}});
    const image::Image frame = solid({0.2f, 0.3f, 0.4f, 1});
    const std::optional<image::Image> person = solid({1, 1, 1, 1});

    // The first frame with a person takes a snapshot at once.
    auto copies = store.apply(e, frame, person, 0);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_DOUBLE_EQ(copies[0].opacity, 1);
    EXPECT_EQ(store.apply(e, frame, person, 1.0).size(), 1u);
    EXPECT_EQ(store.apply(e, frame, person, 1.5).size(), 2u);
    // Without a person nothing new is taken, but the kept copies still show.
    EXPECT_EQ(store.apply(e, frame, std::nullopt, 3.0).size(), 2u);
    copies = store.apply(e, frame, person, 3.5);
    ASSERT_EQ(copies.size(), 3u); // taken at 0, 1.5 and 3.5
    EXPECT_DOUBLE_EQ(copies[0].opacity, 1); // 3.5 s old: full until its last second
    copies = store.apply(e, frame, std::nullopt, 4.0);
    EXPECT_DOUBLE_EQ(copies[0].opacity, 0.5);
    copies = store.apply(e, frame, std::nullopt, 4.5);
    ASSERT_EQ(copies.size(), 2u); // the first is 4.5 s old: gone
    EXPECT_DOUBLE_EQ(store.kept()[0].time, 1.5);
    // The snapshot is frozen: it renders the frame it was taken from.
    expectPixel(render(copies[0].picture), 10, 10, {0.2f, 0.3f, 0.4f, 1}, 2e-3f);
    // A frame of another size empties the store.
    EXPECT_TRUE(store.apply(e, solid({0, 0, 0, 1}, 32, 18), std::nullopt, 4.6).empty());

    // With interval 0.5 and count 4 (window 2 s) a snapshot fades over its last 0.5 s.
    EffectRenderer::LiveClones quick(context);
    const Effect q = effectOf(EffectKind::clones, {{"interval", 0.5}, {"count", 4}});
    quick.apply(q, frame, person, 0);
    EXPECT_DOUBLE_EQ(quick.apply(q, frame, std::nullopt, 1.5).front().opacity, 1);
    EXPECT_DOUBLE_EQ(quick.apply(q, frame, std::nullopt, 1.75).front().opacity, 0.5);
}

TEST(EffectList, thePreviousFrameRunsThroughTheSameChainAndStopsAtTheKindsThatReadIt)
{
    const Effect gameBoy = effectOf(EffectKind::gameBoy, {{"grid", 0}});
    const image::Image black = solid({0, 0, 0, 1});
    const image::Image white = solid({1, 1, 1, 1});
    // gameBoy reads the previous frame; the effect after it is given none.
    EffectRenderer::Request list = requestOf(black);
    list.previous = white;
    const Frame chained = render(EffectRenderer::apply({gameBoy, gameBoy}, list));
    EffectRenderer::Request first = requestOf(black);
    first.previous = white;
    EffectRenderer::Request second = requestOf(EffectRenderer::render(gameBoy, first).cropped(first.rect));
    EXPECT_LT(largestDifference(chained, render(EffectRenderer::render(gameBoy, second).cropped(first.rect))), 1e-4f);
    // An effect before it styles the previous frame alike: inverted black is
    // white, so gameBoy sees white now and white before.
    list.previous = black;
    const Frame inverted = render(EffectRenderer::apply({effectOf(EffectKind::invert), gameBoy}, list));
    EffectRenderer::Request both = requestOf(white);
    both.previous = white;
    EXPECT_LT(largestDifference(inverted, render(EffectRenderer::render(gameBoy, both).cropped(both.rect))), 2e-3f);
}

} // namespace effectProbeTests
