// The motion tracker effect: where the device stands, how people become
// contacts (range, order, the six largest), how contacts are kept and
// dropped from frame to frame, and what a person sees: the device drawn at
// its place over an untouched picture, a blip where the scripted person is
// and none when nobody is found.

#include "EffectTestSupport.h"

#include "core/effects/vision/DetectionMemory.h"
#include "core/effects/vision/MotionTracker.h"
#include "core/effects/vision/MotionTrackerDevice.h"

#include <atomic>
#include <cmath>

namespace motionTrackerTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using MotionTracker::Contact;
using MotionTracker::Sighting;

namespace {

// Sees the same things in every picture, and counts how often it looked.
class ScriptedSpotter final : public MotionTracker::Spotter {
public:
    explicit ScriptedSpotter(std::vector<Sighting> seen) : seen_(std::move(seen)) {}
    std::vector<Sighting> sightings(const image::Image&) const override
    {
        ++looks;
        return seen_;
    }
    mutable std::atomic<int> looks{0};

private:
    std::vector<Sighting> seen_;
};

// Each test works on its own canvas so the shared memory's tracks of one
// test never reach another.
Rect canvasAt(double x, double y, double w, double h) { return {x, y, w, h}; }

image::Image bluePicture(const Rect& canvas)
{
    return solid({0.1f, 0.2f, 0.9f, 1}, int(canvas.width), int(canvas.height))
        .transformed(AffineTransform::translation(canvas.x, canvas.y));
}

} // namespace

TEST(MotionTracker, theDeviceStandsRightInLandscapeAndCentredInPortrait)
{
    struct Case {
        Rect canvas;
        double size;
        Rect body;
    };
    const Case cases[] = {
        // margin 54, base 367.2, biggest 827.4
        {{0, 0, 1920, 1080}, 0.3, {1305, 81, 505, 525}},
        {{0, 0, 1920, 1080}, 0, {1459, 59, 367, 382}},
        {{0, 0, 1920, 1080}, 1, {948, 132, 827, 860}},
        {{0, 0, 1080, 1920}, 0.3, {276, 81, 505, 525}},
        // A canvas away from the origin moves the device with it.
        {{100, 50, 1920, 1080}, 0.3, {1405, 131, 505, 525}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MotionTracker::bodyRect(c.canvas, c.size), c.body) << c.canvas.width << " x " << c.canvas.height
                                                                     << " at size " << c.size;

    const auto p = MotionTracker::panels({1305, 81, 505, 525});
    EXPECT_EQ(p.bezel, (Rect{1342, 156, 431, 418}));
    EXPECT_EQ(p.screen, (Rect{1388, 194, 339, 344}));
}

TEST(MotionTracker, peopleAndAnimalsBecomeContactsLargestFirstWithRangesFromTheirHeight)
{
    const Rect canvas{0, 0, 200, 100};
    const image::Image picture = bluePicture(canvas);
    const ScriptedSpotter spotter({
        {{0.1, 0.1, 0.2, 0.73}, 0.9, false}, // range 1.7 / (0.73 × 0.73) ≈ 3.19
        {{0.5, 0.0, 0.3, 0.9}, 0.9, true},   // 0.6 / 0.657 ≈ 0.913, raised to 1
        {{0.8, 0.5, 0.05, 0.01}, 0.9, false}, // at most 0.02 high: 20
        {{0.0, 0.0, 0.9, 0.9}, 0.3, false},   // not confident enough
    });
    const auto contacts = MotionTracker::detectPeople(picture, spotter);
    ASSERT_EQ(contacts.size(), 3u);
    // Sizes: the animal 90 (its height), the person 73, the speck 10.
    EXPECT_NEAR(contacts[0].range, 1.0, 1e-12);
    EXPECT_NEAR(contacts[0].size, 90, 1e-9);
    EXPECT_NEAR(contacts[0].position.x, 130, 1e-9);
    EXPECT_NEAR(contacts[0].position.y, 45, 1e-9);
    EXPECT_NEAR(contacts[1].range, 1.7 / (0.73 * 0.73), 1e-9);
    EXPECT_NEAR(contacts[1].size, 73, 1e-9);
    EXPECT_NEAR(contacts[2].range, 20, 1e-12);
    for (const Contact& c : contacts)
        EXPECT_TRUE(c.moving);

    // Equal sizes keep their order, people before animals.
    const ScriptedSpotter equal({{{0.6, 0, 0.2, 0.5}, 1, true}, {{0.1, 0, 0.2, 0.5}, 1, false}});
    const auto tied = MotionTracker::detectPeople(picture, equal);
    ASSERT_EQ(tied.size(), 2u);
    EXPECT_NEAR(tied[0].position.x, 40, 1e-9);
    EXPECT_NEAR(tied[1].position.x, 140, 1e-9);

    // Too small a picture is not analysed at all.
    EXPECT_TRUE(MotionTracker::detectPeople(solid({1, 1, 1, 1}, 1, 1), spotter).empty());
    EXPECT_TRUE(MotionTracker::detectPeople(image::Image::empty(), spotter).empty());
}

TEST(MotionTracker, anAnimalSeenByItsFaceIsAsNearAsItsWholeBodyWouldBe)
{
    // An animal's whole body is taken as 0.6 high and its face as 0.175, so
    // a face 0.15 of the frame high stands for a body about 0.51 high:
    // range 0.175 / (0.15 × 0.73) ≈ 1.6, where a whole animal that small
    // would be 0.6 / (0.15 × 0.73) ≈ 5.5 away.
    struct Case { Sighting seen; double range; };
    const Case cases[] = {
        {{{0.4, 0.3, 0.1, 0.15}, 1, true, true}, 0.175 / (0.15 * 0.73)},
        {{{0.4, 0.3, 0.1, 0.15}, 1, true, false}, 0.6 / (0.15 * 0.73)},
        {{{0.4, 0.3, 0.1, 0.03}, 1, true, true}, 0.175 / (0.03 * 0.73)}, // a face far off
    };
    const image::Image picture = bluePicture({0, 0, 200, 100});
    for (const Case& k : cases) {
        const auto contacts = MotionTracker::detectPeople(picture, ScriptedSpotter({k.seen}));
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_NEAR(contacts[0].range, k.range, 1e-9) << "face " << k.seen.face << ", box " << k.seen.box.height;
    }
}

TEST(MotionTracker, eightPeopleMakeSixTracksAndOddFramesReuseTheCount)
{
    const Rect canvas = canvasAt(7000, 0, 320, 180);
    std::vector<Sighting> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back({{0.1 * i, 0.1, 0.05 + 0.01 * i, 0.5}, 1, false});
    const ScriptedSpotter spotter(eight);
    const image::Image picture = bluePicture(canvas);

    MotionTracker::render(picture, canvas, 0.0, 0.3, 0.5, spotter);
    EXPECT_EQ(spotter.looks, 1);
    const auto count = DetectionMemory::shared().remember(std::nullopt, MotionTracker::countKey(canvas), 0.0, 0.2, 0.1);
    ASSERT_FALSE(count.empty());
    EXPECT_EQ(count.back()[0]->x, 6);
    // Only the six largest were tracked: track 6 was never written.
    EXPECT_TRUE(
        DetectionMemory::shared().remember(std::nullopt, MotionTracker::trackKey(canvas, 6), 0.0, 1, 1).empty());
    EXPECT_FALSE(
        DetectionMemory::shared().remember(std::nullopt, MotionTracker::trackKey(canvas, 5), 0.0, 1, 1).empty());

    // Frame 1 (odd) recalls the count: no analysis. Frame 2 analyses again.
    MotionTracker::render(picture, canvas, 1.0 / 30, 0.3, 0.5, spotter);
    EXPECT_EQ(spotter.looks, 1);
    MotionTracker::render(picture, canvas, 2.0 / 30, 0.3, 0.5, spotter);
    EXPECT_EQ(spotter.looks, 2);
}

TEST(MotionTracker, aStillPersonShowsOnlyUntilTheSecondSightingAndAMovingOneStays)
{
    const Rect canvas = canvasAt(9000, 0, 1000, 500);
    const Contact still{{9300, 200}, 100, 5, true};
    const auto first = MotionTracker::contact(0, canvas, 0.0, still);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->moving);
    const auto second = MotionTracker::contact(0, canvas, 2.0 / 30, still);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->moving);
    EXPECT_NEAR(second->position.x, 9300, 1e-9);

    // 1.2 % of the width is 12 pixels: 13 moves, 11 does not.
    const auto sideways = [&](int index, double dx) {
        MotionTracker::contact(index, canvas, 0.0, still);
        Contact moved = still;
        moved.position.x += dx;
        return MotionTracker::contact(index, canvas, 2.0 / 30, moved)->moving;
    };
    EXPECT_TRUE(sideways(1, 13));
    EXPECT_FALSE(sideways(2, 11));
    // Nearer by more than 8 % of the size counts as moving too.
    MotionTracker::contact(3, canvas, 0.0, still);
    Contact nearer = still;
    nearer.size = 109;
    EXPECT_TRUE(MotionTracker::contact(3, canvas, 2.0 / 30, nearer)->moving);

    // Without a record the track is read from memory, until it is 0.6 s old.
    EXPECT_TRUE(MotionTracker::contact(0, canvas, 0.5, std::nullopt));
    EXPECT_FALSE(MotionTracker::contact(0, canvas, 0.8, std::nullopt));
    EXPECT_FALSE(MotionTracker::contact(4, canvas, 0.0, std::nullopt));
}

TEST(MotionTracker, theDeviceIsDrawnOverTheUntouchedPictureWithABlipWhereThePersonIs)
{
    // 320 × 180 at size 1: body (158, 22, 138, 144).
    const Rect canvas = canvasAt(11000, 0, 320, 180);
    const Rect body = MotionTracker::bodyRect(canvas, 1);
    ASSERT_EQ(body, (Rect{11158, 22, 138, 144}));
    const Rect screen = MotionTracker::panels(body).screen;
    const image::Image picture = bluePicture(canvas);

    // A person on the left third of the frame, half its height: range 4.66.
    const ScriptedSpotter person({{{0.2, 0.2, 0.15, 0.5}, 1, false}});
    const ScriptedSpotter nobody({});
    const double t = 0.3; // frame 9 is odd, but nothing is remembered yet
    const Frame with = render(MotionTracker::render(picture, canvas, t, 1, 0.5, person), canvas);
    const Frame without =
        render(MotionTracker::render(picture, canvasAt(12000, 0, 320, 180).offsetBy(0, 0), t, 1, 0.5, nobody)
                   .transformed(AffineTransform::translation(-1000, 0)),
               canvas);

    // Far from the device the picture is as it was.
    for (const Point p : {Point{5, 5}, Point{100, 170}, Point{100, 90}})
        expectPixel(with, int(p.x), int(p.y), {0.1f, 0.2f, 0.9f, 1}, 2e-3f);
    // The olive housing covers the picture beside the screen.
    const auto side = with.at(int(body.minX() - canvas.x + 0.03 * body.width), int(body.midY()));
    EXPECT_LT(side[2], 0.3f);
    EXPECT_GT(side[1], side[2]);

    // The blip lies where the screen's own geometry puts the contact.
    const Contact c{{canvas.x + 0.275 * 320, 0.45 * 180}, 90, 1.7 / (0.5 * 0.73), true};
    const auto blips = MotionTracker::blips(screen, {c}, canvas, t, 1.0);
    ASSERT_EQ(blips.size(), 1u);
    const int bx = int(blips[0].centre.x - canvas.x), by = int(blips[0].centre.y);
    EXPECT_GT(with.at(bx, by)[1] - without.at(bx, by)[1], 0.1f);
    // Nothing else differs from the empty screen away from the blip.
    const int ox = int(2 * (screen.midX() - canvas.x) - bx);
    EXPECT_NEAR(with.at(ox, by)[1], without.at(ox, by)[1], 2e-3f);
}

TEST(MotionTracker, framesAreTheSameForTheSameInputsAndBadInputDrawsSafely)
{
    const Rect a = canvasAt(13000, 0, 64, 36), b = canvasAt(14000, 0, 64, 36);
    const ScriptedSpotter person({{{0.2, 0.2, 0.2, 0.6}, 1, false}});
    const Frame first = render(MotionTracker::render(bluePicture(a), a, 0, 0.3, 0.5, person), a);
    const Frame second = render(MotionTracker::render(bluePicture(b), b, 0, 0.3, 0.5, person)
                                    .transformed(AffineTransform::translation(-1000, 0)),
                                a);
    EXPECT_LT(largestDifference(first, second), 1e-6f);

    // The housing drawing is the same on every drawing of one rectangle.
    const Rect body{0, 0, 120, 125};
    const Rect housing = MotionTracker::housingRect(body);
    EXPECT_EQ(largestDifference(render(MotionTracker::housingImage(body), housing),
                                render(MotionTracker::housingImage(body), housing)),
              0.0f);

    // A canvas of no size gives nothing; bad times and settings stay finite.
    EXPECT_TRUE(MotionTracker::render(bluePicture(a), {0, 0, 0, 0}, 0, 0.3, 0.5, person).isEmpty());
    const Rect c = canvasAt(15000, 0, 64, 36);
    for (const double bad : {std::nan(""), double(INFINITY), -1e300}) {
        const Frame f = render(MotionTracker::render(bluePicture(c), c, bad, bad, bad, person), c);
        ASSERT_FALSE(f.rgba.empty());
        for (float v : f.rgba)
            ASSERT_TRUE(std::isfinite(v)) << bad;
    }
    const Rect one = canvasAt(16000, 0, 1, 1);
    const Frame tiny = render(MotionTracker::render(bluePicture(one), one, 0, 0.3, 0.5, person), one);
    for (float v : tiny.rgba)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace motionTrackerTests
