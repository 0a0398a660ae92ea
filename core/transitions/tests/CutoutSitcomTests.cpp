// The sitcom credits: stickers of the people (or one card) on the four
// colour schemes' grounds, placed and alternating sides as the credits
// roll, the credit words set and popping in letter by letter, and the three
// pastel wipes before the incoming picture.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/CutoutSitcom.h"
#include "core/transitions/tests/ScriptedTestSupport.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::cutoutSitcomTests {
namespace {

using namespace testing;
using image::Image;

const Rect wide{0, 0, 320, 180};
const RGBA green{0.1f, 0.8f, 0.2f, 1};
const RGBA blue{0.1f, 0.2f, 0.9f, 1};
const RGBA incoming{0.9f, 0.9f, 0.3f, 1};

// An sRGB colour of the Part as a working-space pixel.
RGBA fromSRGB(float r, float g, float b) { return {linear(r), linear(g), linear(b), 1}; }

Image disc(double cx, double cy, double r)
{
    return picture(320, 180, [=](int x, int y) {
        const float v = std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r ? 1.0f : 0.0f;
        return RGBA{v, v, v, 1};
    });
}

CutoutFinder::Cutout subject(double cx, double cy, double r)
{
    return {disc(cx, cy, r), {cx - r, cy - r, 2 * r, 2 * r}, 3.14159 * r * r / (320 * 180)};
}

// The outgoing picture: green on the left half, blue on the right.
const Image& halves()
{
    static const Image picture =
        testing::picture(320, 180, [](int x, int) { return x < 160 ? green : blue; });
    return picture;
}

Frame credits(const std::vector<CutoutFinder::Cutout>& people, double p)
{
    return render(TransitionRenderer::renderSitcomCredits(halves(), solid(incoming, 320, 180), people, p, wide), wide);
}

// The median of each colour channel over a region, which the strewn shapes
// do not move.
RGBA medianColour(const Frame& f, int x0, int y0, int x1, int y1)
{
    RGBA out{0, 0, 0, 1};
    for (int c = 0; c < 3; ++c) {
        std::vector<float> values;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) values.push_back(f.at(x, y)[std::size_t(c)]);
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
        out[std::size_t(c)] = values[values.size() / 2];
    }
    return out;
}

void expectNear(RGBA got, RGBA want, float tolerance)
{
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], tolerance) << "channel " << c;
}

TEST(SitcomCredits, twoPeopleGetAlternatingSidesOnTheirSchemesGrounds)
{
    // Two people: the larger on the left. Each sticker's rect is its bounds
    // grown by 0.014 × 180 = 2.52, so 0.8 h / (0.65 × its height) exceeds 2.2:
    // both are enlarged 2.2 times about the middle of their top edge.
    const std::vector<CutoutFinder::Cutout> people{subject(80, 90, 30), subject(240, 90, 25)};

    // The first sticker starts exactly where its subject stands, without a
    // border: the frame is still the outgoing picture.
    EXPECT_LT(largestDifference(credits(people, 0.0401), render(halves(), wide)), 0.01f);

    // Halfway through the first credit (q = 0.5 of 0.04 … 0.44) the first
    // person, who stands left of centre, is at 0.34 W: the anchor (80, 122.5)
    // at (108.8, 169.2), turned by −0.04, puts the disc's centre at
    // (105.9, 97.7). The ground is scheme 0's teal.
    const Frame first = credits(people, 0.24);
    expectPixel(first, 106, 98, green, 2e-3f);
    expectPixel(first, 150, 98, green, 2e-3f);
    expectNear(medianColour(first, 250, 0, 310, 40), fromSRGB(0, 0.66, 0.72), 0.01f);

    // Halfway through the second (0.44 … 0.84) the second person stands on
    // the other side, at 0.66 W, turned by +0.04: its centre at (213.6,
    // 108.7). The ground is scheme 1's pink, and has covered the first.
    const Frame second = credits(people, 0.64);
    expectPixel(second, 214, 109, blue, 2e-3f);
    expectNear(medianColour(second, 0, 0, 60, 40), fromSRGB(1, 0.25, 0.55), 0.01f);
    expectNear(medianColour(second, 90, 40, 130, 70), fromSRGB(1, 0.25, 0.55), 0.01f);
}

TEST(SitcomCredits, withoutPeopleTheWholePictureIsOneCardAndTheWipesEndOnTheIncomingPicture)
{
    // Before 0.04, the outgoing picture.
    EXPECT_LT(largestDifference(credits({}, 0.03), render(halves(), wide)), 1e-6f);
    // People too small to credit (coverage 0.015 or less) count as none.
    const Frame tiny = credits({subject(80, 90, 8)}, 0.6);
    EXPECT_LT(largestDifference(tiny, credits({}, 0.6)), 1e-6f);

    // The card (0.6 W by 0.6 H with a 4.03 border) starts at the frame's
    // width: its white border shows at the frame's left and right edges.
    const Frame start = credits({}, 0.05);
    expectPixel(start, 1, 90, {1, 1, 1, 1}, 0.01f);
    expectPixel(start, 318, 90, {1, 1, 1, 1}, 0.01f);
    expectPixel(start, 80, 90, green, 0.01f);
    // Placed (q = 0.7 of 0.04 … 0.84): the card is centred at (0.66 W, H / 2)
    // = (211.2, 90), turned by −0.04; the left half of the picture shows
    // left of its middle, the right half right of it; the ground is teal.
    const Frame placed = credits({}, 0.6);
    expectPixel(placed, 180, 90, green, 0.01f);
    expectPixel(placed, 240, 90, blue, 0.01f);
    expectNear(medianColour(placed, 0, 0, 60, 40), fromSRGB(0, 0.66, 0.72), 0.01f);

    // Halfway through the wipes (t = 0.5 at progress 0.9175), along the
    // bottom row the incoming picture has reached x ≈ 35, lavender 123, mint
    // 211 and pink 299.
    const Frame wipes = credits({}, 0.9175);
    expectPixel(wipes, 5, 2, incoming, 2e-3f);
    expectPixel(wipes, 80, 2, fromSRGB(0.78f, 0.72f, 1.0f), 2e-3f);
    expectPixel(wipes, 160, 2, fromSRGB(0.66f, 0.93f, 0.82f), 2e-3f);
    expectPixel(wipes, 250, 2, fromSRGB(1.0f, 0.72f, 0.82f), 2e-3f);
    // From 0.995 the incoming picture alone.
    EXPECT_LT(largestDifference(credits({}, 0.996), render(solid(incoming, 320, 180), wide)), 1e-6f);
}

TEST(SitcomCredits, theDispatchCreditsTheMattedSubjectAndIsFiniteAndRepeatable)
{
    const Frame f = render(TransitionRenderer::render(halves(), solid(incoming, 320, 180),
                                                      TransitionKind::sitcomCredits, 0.24, wide, 30, std::nullopt,
                                                      std::nullopt, std::nullopt, disc(80, 90, 30)),
                           wide);
    expectPixel(f, 106, 98, green, 2e-3f);
    expectFiniteAndRepeatable(TransitionKind::sitcomCredits);
    image::RenderHeadroomScope headroom(2.0);
    const Frame end = drawKind(TransitionKind::sitcomCredits, solid({1, 0, 0, 1}), solid({2.5f, 2.5f, 2.5f, 1}), 0.999);
    EXPECT_GT(end.at(32, 18)[1], 2.0f);
}

TEST(SitcomGround, driftsToTheUpperLeftInProportionToTheLayerProgress)
{
    const Rect extent{0, 0, 250, 100};
    // q = 5 / 3: d = q × 100 × 0.06 = 10, a move of (−8, 5).
    const Frame still = render(TransitionRenderer::sitcomBackground(extent, 0, 2), extent);
    const Frame moved = render(TransitionRenderer::sitcomBackground(extent, 5.0 / 3.0, 2), extent);
    float most = 0;
    for (int y = 5; y < 100; ++y)
        for (int x = 0; x < 242; ++x)
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(moved.at(x, y)[std::size_t(c)] - still.at(x + 8, y - 5)[std::size_t(c)]));
    EXPECT_LT(most, 1e-5f);
    expectNear(medianColour(still, 0, 0, 250, 100), fromSRGB(1, 0.82f, 0.12f), 0.01f);
    // The same scheme and size at another place is the same ground there.
    const Frame elsewhere = render(TransitionRenderer::sitcomBackground(extent.offsetBy(40, -30), 0, 2),
                                   extent.offsetBy(40, -30));
    EXPECT_LT(largestDifference(elsewhere, still), 1e-6f);
}

// The columns and rows of a frame that hold any lit pixel.
struct Ink {
    int left = 1 << 20, right = -1, bottom = 1 << 20, top = -1;
};

Ink inkOf(const Frame& f)
{
    Ink ink;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (f.at(x, y)[3] > 0.5f) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.bottom = std::min(ink.bottom, y), ink.top = std::max(ink.top, y);
            }
    return ink;
}

TEST(CreditLetters, setTheWordCentredAcrossItsWidthAndPopTheLettersInInTurn)
{
    const draw::Color yellow{1, 0.88, 0.1, 1};
    auto word = [&](std::string_view text, double cap, double local) {
        return render(TransitionRenderer::creditLetters(text, yellow, 160, 90, 200, cap, local), wide);
    };
    EXPECT_TRUE(TransitionRenderer::creditLetters("STARRING", yellow, 160, 90, 200, 27, 0).isEmpty());
    EXPECT_TRUE(TransitionRenderer::creditLetters("   ", yellow, 160, 90, 200, 27, 1).isEmpty());

    // Settled, the word spans about the greatest width, centred on x = 160,
    // its letters centred on y = 90 within 5 % of the font size.
    const Frame settled = word("STARRING", 1000, 1);
    const Ink all = inkOf(settled);
    EXPECT_NEAR((all.left + all.right) / 2.0, 160, 6);
    EXPECT_GT(all.right - all.left, 170);
    EXPECT_LT(all.right - all.left, 215);
    EXPECT_NEAR((all.bottom + all.top) / 2.0, 90, 6);
    // Filled with the colour asked for, outlined in black.
    EXPECT_GT(countPixels(settled, [](RGBA c) { return c[0] > 0.9f && std::abs(c[1] - linear(0.88f)) < 0.05f && c[2] < 0.05f; }), 200);
    EXPECT_GT(countPixels(settled, [](RGBA c) { return c[3] > 0.9f && c[0] + c[1] + c[2] < 0.05f; }), 100);

    // Halfway (local 0.5 of 8 letters) only the first five have begun: the
    // ink ends about 3/8 of the width short.
    const Ink half = inkOf(word("STARRING", 1000, 0.5));
    EXPECT_LT(half.right, 200);
    EXPECT_GT(half.right, 150);

    // The cap holds the font size to cap / 0.75: "AND" capped at 27 stays
    // under 36 high (0.2 of a 180 frame), uncapped it fills 200 wide.
    const Ink capped = inkOf(word("AND", 27, 1));
    EXPECT_LT(capped.top - capped.bottom, 36);
    EXPECT_GT(inkOf(word("AND", 1000, 1)).top - inkOf(word("AND", 1000, 1)).bottom, 60);

    // A space keeps its advance but draws nothing: at one font size (the
    // cap's 80) "A A" has a clear gap between its letters, "AA" none.
    auto emptyColumns = [](const Frame& f) {
        const Ink ink = inkOf(f);
        int empty = 0;
        for (int x = ink.left; x <= ink.right; ++x)
            empty += countPixels(f, [](RGBA c) { return c[3] > 0.1f; }, x, 0, x + 1, 180) == 0;
        return empty;
    };
    EXPECT_GE(emptyColumns(word("A A", 60, 1)), 4);
    EXPECT_EQ(emptyColumns(word("AA", 60, 1)), 0);
}

} // namespace
} // namespace ravelmoss::cutoutSitcomTests
