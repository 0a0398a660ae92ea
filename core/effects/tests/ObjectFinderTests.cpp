// The object finder on scripted detections: which object an index picks,
// which outline points another object hides, when a box makes a person, how
// a person is measured and an object named; the object store's keys,
// fingerprints and eviction; and registration of a moved picture.

#include "core/effects/vision/ObjectFinder.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace objectFinderTests {

using namespace ravelmoss;
using image::Image;
using vision::BodyJoint;
using vision::testing::ScriptedObjectDetector;
using Box = ScriptedObjectDetector::Box;

namespace {

// The objects come from the detector's script, not from these pixels. In most tests only the
// extent matters; the level counts where the store compares pictures.
Image grey(const Rect& extent, float level = 0.3f) { return Image::constant({level, level, level, 1}).cropped(extent); }

// Fills only the mask. Upper bodies, poses and labels stay empty until a test adds them, so a
// script made here alone describes objects without a name.
ScriptedObjectDetector::Script foreground(int width, int height, const std::vector<Box>& boxes)
{
    ScriptedObjectDetector::Script script;
    script.foreground = ScriptedObjectDetector::instances(width, height, boxes);
    return script;
}

// The outline box of label pixels [x0, x1) × [y0, y1) (rows from the top) of
// a picture `rows` high at `origin`: through the pixel centres, y up.
Rect centresBox(const Box& b, int rows, Point origin = {})
{
    // Going through pixel centres takes half a pixel off each side, so a box n pixels wide
    // measures n - 1. Columns 20 to 100 and rows 20 to 80 of a picture 100 high give x 20.5, y 100
    // - 80 + 0.5 = 20.5, width 79 and height 59.
    return {origin.x + b.x0 + 0.5, origin.y + rows - b.y1 + 0.5, double(b.x1 - b.x0 - 1), double(b.y1 - b.y0 - 1)};
}

void expectNear(const Rect& got, const Rect& want, double tolerance, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.width, want.width, tolerance) << what;
    EXPECT_NEAR(got.height, want.height, tolerance) << what;
}

// A smooth random texture of grey blobs, its content moved right by dx and
// up by dy picture pixels (wrapping).
Image texture(int width, int height, double dx, double dy)
{
    // The fixed seed gives two calls of one size the same grid. Their pictures then differ only by
    // the shift, which the registration test depends on.
    std::mt19937 random(11);
    const int cell = 8, gw = width / cell + 1, gh = height / cell + 1;
    std::vector<double> grid(std::size_t(gw * gh));
    for (double& g : grid)
        g = std::uniform_real_distribution<double>(0, 1)(random);
    // The remainder of a negative number is negative in C++, so the size is added before a second
    // remainder: with gw = 81, column -1 becomes 80. Shifts to the right or up do reach negative
    // cells.
    const auto at = [&](int i, int j) { return grid[std::size_t(((j % gh + gh) % gh) * gw + ((i % gw + gw) % gw))]; };
    auto pixels = image::PixelBuffer::allocate(width, height, image::PixelFormat::bgra8);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            // Subtracting the shift moves the content the positive way: with dx = 20, the pixel at
            // x = 20 shows what x = 0 showed unshifted. Rows count from the top, so height - 1 -
            // row turns them into y up before dy is applied.
            const double u = (x - dx) / cell, v = (height - 1 - row - dy) / cell;
            const int i = int(std::floor(u)), j = int(std::floor(v));
            const double fu = u - i, fv = v - j;
            // Blends the four surrounding grid values, first across and then up, so shifts that
            // are not a multiple of the 8-pixel cell still move the content smoothly.
            const double value = (at(i, j) * (1 - fu) + at(i + 1, j) * fu) * (1 - fv)
                                 + (at(i, j + 1) * (1 - fu) + at(i + 1, j + 1) * fu) * fv;
            std::uint8_t* p = pixels.row(0, row) + 4 * x;
            // Grid values lie between 0 and 1, so levels stay between 30 and 230 and nothing is
            // clipped at either end.
            p[0] = p[1] = p[2] = std::uint8_t(std::lround(30 + 200 * value));
            p[3] = 255;
        }
    return Image::fromPixelBuffer(pixels);
}

} // namespace

// Runs the finder with indices past both ends of the list. The picture sits away from the origin,
// so a box reported relative to the picture's own corner would fail.
TEST(ObjectFinder, WalksTheObjectsFromLargestToSmallestAndWraps)
{
    // Labels 3, 1, 2 hold 5,000, 3,000 and 1,000 pixels of a 200 × 100 picture.
    const Box large{3, 0, 0, 100, 50}, middle{1, 120, 0, 180, 50}, small{2, 20, 70, 60, 95};
    // The script lists the boxes in neither size order nor label order, so only sorting by pixel
    // count can give the expected walk.
    const ScriptedObjectDetector detector(foreground(200, 100, {middle, small, large}));
    const Point origin{10, 20};
    const Rect extent{origin.x, origin.y, 200, 100};
    // The fourth entry repeats the first: index 3 of three objects wraps to 0, the largest.
    const Box expected[] = {large, middle, small, large};
    for (int index = 0; index < 4; ++index) {
        const auto object = ObjectFinder::find(grey(extent), index, detector);
        ASSERT_TRUE(object.has_value()) << index;
        EXPECT_EQ(object->found, 3);
        // For the large box the expected rectangle is x 10.5, y 20 + 100 - 50 + 0.5 = 70.5, 99
        // wide and 49 high. The tolerance lets an edge of the outline lie about one pixel off.
        expectNear(object->bounds, centresBox(expected[index], 100, origin), 1.01, "index " + std::to_string(index));
        EXPECT_GE(object->outline.size(), 4u);
        EXPECT_EQ(object->around, Rect{}) << "only the store fills it";
        EXPECT_FALSE(object->snapshot.has_value());
    }
    EXPECT_TRUE(ObjectFinder::find(grey(extent), -1, detector).has_value()) << "a negative index wraps too";
}

TEST(ObjectFinder, HidesTheOutlineWhereAnotherObjectTouchesIt)
{
    // Label 1 on the left, label 2 touching its right side.
    const ScriptedObjectDetector both(foreground(200, 100, {{1, 20, 20, 100, 80}, {2, 100, 20, 160, 80}}));
    // Index 0 is label 1, since its 80 × 60 = 4,800 pixels outnumber the 3,600 of label 2.
    const auto object = ObjectFinder::find(grey({0, 0, 200, 100}), 0, both);
    ASSERT_TRUE(object.has_value());
    int hiddenRight = 0, shownLeft = 0;
    // The outline's right side runs near x = 99.5 and its left side near 20.5. Points from 95 to
    // 98 are close to the neighbour and may be either hidden or shown, so nothing is asked of
    // them.
    for (const auto& p : object->outline) {
        if (p.point.x > 98)
            hiddenRight += p.hidden ? 1 : 0;
        if (p.point.x < 22)
            shownLeft += p.hidden ? 0 : 1;
        if (p.point.x < 95) {
            EXPECT_FALSE(p.hidden) << p.point.x << ", " << p.point.y;
        }
    }
    EXPECT_GT(hiddenRight, 0);
    EXPECT_GT(shownLeft, 0);

    // The same box without its neighbour: the hidden points above are due to label 2 and not to
    // the object's own edge.
    const ScriptedObjectDetector alone(foreground(200, 100, {{1, 20, 20, 100, 80}}));
    const auto single = ObjectFinder::find(grey({0, 0, 200, 100}), 0, alone);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->found, 1);
    for (const auto& p : single->outline)
        EXPECT_FALSE(p.hidden);
}

TEST(ObjectFinder, FindsNothingWithoutAnOutline)
{
    const Rect extent{0, 0, 200, 100};
    struct Case {
        const char* what;
        ScriptedObjectDetector::Script script;
    } cases[] = {
        {"no foreground", {}},
        {"an empty mask", foreground(200, 100, {})},
        {"a one-pixel-thin line simplifies to two points", foreground(200, 100, {{1, 20, 50, 120, 51}})},
    };
    // Each script fails at a different stage: no mask at all, a mask without labels, and a label
    // whose outline has no area.
    for (const auto& c : cases) {
        const ScriptedObjectDetector detector(c.script);
        EXPECT_FALSE(ObjectFinder::find(grey(extent), 0, detector).has_value()) << c.what;
    }
    // This script does yield an object in a 200 × 100 picture, so the three failures below come
    // from the picture: one pixel wide, never cropped to a rectangle, or empty.
    const ScriptedObjectDetector some(foreground(200, 100, {{1, 20, 20, 100, 80}}));
    EXPECT_FALSE(ObjectFinder::find(grey({0, 0, 1, 100}), 0, some).has_value());
    EXPECT_FALSE(ObjectFinder::find(Image::constant({1, 1, 1, 1}), 0, some).has_value());
    EXPECT_FALSE(ObjectFinder::find(Image::empty(), 0, some).has_value());
}

// Tests both sides of the one-half limit, and that each side asks the detector only what it needs:
// a label for a thing, a pose for a person.
TEST(ObjectFinder, AnUpperBodyOverlappingMoreThanHalfMakesAPerson)
{
    // 256 × 128 so that every fraction below is exact. The object's outline
    // box runs from x = 64.5 to 128.5 (64 wide).
    const Box body{1, 64, 16, 129, 112};
    // The outline box as fractions of the picture, y up: rows 16 to 112 of 128 start at 128 - 112
    // + 0.5 = 16.5 and span 95.
    const Rect region{64.5 / 256, 16.5 / 128, 64.0 / 256, 95.0 / 128};
    const auto withBox = [&](double rightEdge) {
        auto script = foreground(256, 128, {body});
        // The upper body covers the full height from the left edge, so its share of the object
        // depends on the right edge alone. The label is scripted in both runs, so the name HUMAN
        // shows that the person test goes first.
        script.upperBodies = {{0, 0, rightEdge, 1}};
        script.labels = {{"teddy_bear", 0.8, true}};
        return script;
    };
    // This edge lies at 96.5 pixels, covering 32 of the object's 64. One pixel more, as in the
    // second run, covers 33 of 64.
    const double half = region.x + region.width / 2;
    {
        const ScriptedObjectDetector detector(withBox(half));
        const auto object = ObjectFinder::find(grey({0, 0, 256, 128}), 0, detector);
        ASSERT_TRUE(object.has_value());
        EXPECT_EQ(object->name, "TEDDY BEAR") << "exactly half is not a person";
        EXPECT_EQ(detector.calls().poses, 0);
        ASSERT_EQ(detector.calls().regions.size(), 1u);
        expectNear(detector.calls().regions[0], region, 1e-9, "classified region");
    }
    {
        const ScriptedObjectDetector detector(withBox(half + 1.0 / 256));
        const auto object = ObjectFinder::find(grey({0, 0, 256, 128}), 0, detector);
        ASSERT_TRUE(object.has_value());
        EXPECT_EQ(object->name, "HUMAN");
        EXPECT_TRUE(object->joints.empty()) << "no pose found";
        EXPECT_FALSE(object->stature.has_value());
        EXPECT_FALSE(object->mass.has_value());
        EXPECT_EQ(detector.calls().labels, 0);
    }
}

// In fractions the object's box spans about 0.25 to 0.50 across and 0.13 to 0.87 up. Joints at x =
// 0.4 fall inside it and those at 0.05 outside.
TEST(ObjectFinder, APersonGetsTheJointsOfTheBodyMostInsideItsBox)
{
    auto script = foreground(256, 128, {{1, 64, 16, 129, 112}});
    script.upperBodies = {{0, 0, 1, 1}};
    // A first body with 12 confident joints, 5 of them in the object's box;
    // a later one with 6 inside (and one unsure joint that is left out).
    vision::BodyPose first, second;
    const BodyJoint all[] = {BodyJoint::nose,       BodyJoint::leftEye,   BodyJoint::rightEye,  BodyJoint::leftEar,
                             BodyJoint::rightEar,   BodyJoint::neck,      BodyJoint::leftElbow, BodyJoint::rightElbow,
                             BodyJoint::leftWrist,  BodyJoint::rightWrist, BodyJoint::root,     BodyJoint::leftKnee};
    // This body comes first and has twice as many joints in all, so it would win if order or the
    // total count decided.
    for (int i = 0; i < 12; ++i)
        first[all[i]] = {{i < 5 ? 0.4 : 0.05, 0.5}, 0.9};
    for (int i = 0; i < 6; ++i)
        second[all[i]] = {{0.4, 0.2 + 0.1 * i}, 0.9};
    second[BodyJoint::leftKnee] = {{0.4, 0.5}, 0.3};
    script.poses = {first, second};
    const ScriptedObjectDetector detector(script);
    const Rect extent{100, 50, 256, 128};
    const auto object = ObjectFinder::find(grey(extent), 0, detector);
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->name, "HUMAN");
    ASSERT_EQ(object->joints.size(), 6u);
    EXPECT_FALSE(object->joints.contains(BodyJoint::leftKnee)) << "confidence 0.3 is not above 0.3";
    // The nose also tells the bodies apart: the second has it at 0.2 of the height, y = 75.6,
    // while the first would give y = 114.
    const Point nose = object->joints.at(BodyJoint::nose);
    EXPECT_NEAR(nose.x, 100 + 0.4 * 256, 1e-9);
    EXPECT_NEAR(nose.y, 50 + 0.2 * 128, 1e-9);
}

TEST(ObjectFinder, MeasuresABodyFromShouldersHipsNoseAndAnkles)
{
    // Joints in a 1000 × 1000 rectangle so that fractions are thousandths of
    // pixels. Shoulders 68 apart at y = 800; hips `torso` below.
    const Rect rect{0, 0, 1000, 1000};
    // Builds a symmetric body whose shoulders, hips and ankles each have their midpoint at x =
    // 500. The torso and the nose-to-ankle distance are therefore plain vertical differences, with
    // y up.
    const auto body = [](double shoulder, double torso, double noseToAnkles) {
        ObjectFinder::RecognizedPoints p;
        const auto at = [](double x, double y) { return vision::JointPoint{{x / 1000, y / 1000}, 0.9}; };
        p[BodyJoint::leftShoulder] = at(500 - shoulder / 2, 800);
        p[BodyJoint::rightShoulder] = at(500 + shoulder / 2, 800);
        p[BodyJoint::leftHip] = at(490, 800 - torso);
        p[BodyJoint::rightHip] = at(510, 800 - torso);
        // Zero leaves out the nose and ankles, so no stature can be measured while the mass still
        // can.
        if (noseToAnkles > 0) {
            p[BodyJoint::nose] = at(500, 900);
            p[BodyJoint::leftAnkle] = at(480, 900 - noseToAnkles);
            p[BodyJoint::rightAnkle] = at(520, 900 - noseToAnkles);
        }
        return p;
    };
    // The table separates two treatments of s: 1.3 and 2.1 are accepted but pulled to 1.45 and
    // 2.05, while 1.19 and 2.21 are refused. Mass is the index times the stature squared, with
    // 1.75 standing in for a missing stature. The expected indices follow 25 × (ratio / 0.6)²,
    // where the ratio is shoulder width over torso: 0.8 gives 44.4 before the limit.
    struct Case {
        double shoulder, torso, noseToAnkles;
        std::optional<double> stature, mass;
    } cases[] = {
        // s = 800 × 1.12 / (68 / 0.34) = 4.48: no stature; ratio 0.6 gives index 25 at 1.75 m.
        {68, 68 / 0.6, 800, std::nullopt, 25 * 1.75 * 1.75},
        // s = d × 1.12 / 200, so d = s × 200 / 1.12.
        {68, 68 / 0.6, 1.3 * 200 / 1.12, 1.45, 25 * 1.45 * 1.45},
        {68, 68 / 0.6, 2.1 * 200 / 1.12, 2.05, 25 * 2.05 * 2.05},
        {68, 68 / 0.6, 1.19 * 200 / 1.12, std::nullopt, 25 * 1.75 * 1.75},
        {68, 68 / 0.6, 2.21 * 200 / 1.12, std::nullopt, 25 * 1.75 * 1.75},
        {68, 68 / 0.6, 1.7 * 200 / 1.12, 1.7, 25 * 1.7 * 1.7},
        // ratio 0.505: index 17.7 raised to 18; ratio 0.8: 44.4 lowered to 34.
        {68, 68 / 0.505, 0, std::nullopt, 18 * 1.75 * 1.75},
        {68, 68 / 0.8, 0, std::nullopt, 34 * 1.75 * 1.75},
        // Ratios 0.5 and 0.4, and a torso of 4, measure nothing.
        {68, 136, 800, std::nullopt, std::nullopt},
        {68, 170, 800, std::nullopt, std::nullopt},
        {4, 4, 800, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = ObjectFinder::bodyMeasures(body(c.shoulder, c.torso, c.noseToAnkles), rect);
        const std::string what = "shoulder " + std::to_string(c.shoulder) + " torso " + std::to_string(c.torso)
                                 + " nose to ankles " + std::to_string(c.noseToAnkles);
        // Presence is asserted first because the comparison below reads the optional's value,
        // which must not be done when it is empty.
        ASSERT_EQ(m.stature.has_value(), c.stature.has_value()) << what;
        if (c.stature) {
            EXPECT_NEAR(*m.stature, *c.stature, 1e-6) << what;
        }
        ASSERT_EQ(m.mass.has_value(), c.mass.has_value()) << what;
        if (c.mass) {
            EXPECT_NEAR(*m.mass, *c.mass, 1e-6) << what;
        }
    }
    // The first case of the table with one hip at confidence 0.3. That single joint takes away the
    // mass as well as the stature, since the torso can no longer be measured.
    auto unsure = body(68, 68 / 0.6, 800);
    unsure[BodyJoint::leftHip].confidence = 0.3;
    EXPECT_EQ(ObjectFinder::bodyMeasures(unsure, rect), ObjectFinder::Measures{}) << "a hip not placed surely";
    EXPECT_EQ(ObjectFinder::bodyMeasures({}, rect), ObjectFinder::Measures{});
}

// The picture's content plays no part, as the labels are scripted. The count of label requests
// shows whether the detector was asked at all, which an empty name alone would not.
TEST(ObjectFinder, NamesAnObjectByTheLeastConfidentSpecificLabel)
{
    const image::PixelBuffer picture = image::PixelBuffer::allocate(4, 4, image::PixelFormat::bgra8);
    struct Case {
        const char* what;
        std::vector<vision::ImageLabel> labels;
        Rect region;
        std::optional<std::string> name;
        int calls;
    } cases[] = {
        {"generic labels only", {{"outdoor", 0.9, true}, {"sky", 0.8, true}}, {0, 0, 1, 1}, std::nullopt, 1},
        {"first of the equal lowest",
         {{"golden_retriever", 0.9, true}, {"tennis_ball", 0.6, true}, {"dog_toy", 0.6, true}},
         {0, 0, 1, 1},
         "TENNIS BALL",
         1},
        {"unreliable and unsure labels left out",
         {{"cat", 0.9, true}, {"lynx", 0.5, false}, {"tiger", 0.25, true}},
         {0.5, 0.5, 1, 1},
         "CAT",
         1},
        {"a region outside the picture asks nothing", {{"cat", 0.9, true}}, {1.2, 0, 0.5, 1}, std::nullopt, 0},
    };
    // In the third case both lynx and tiger have lower confidence than cat, so either would be
    // chosen if it were not filtered out first: lynx is marked unreliable and tiger is too unsure.
    for (const auto& c : cases) {
        ScriptedObjectDetector::Script script;
        script.labels = c.labels;
        const ScriptedObjectDetector detector(script);
        EXPECT_EQ(ObjectFinder::classify(detector, picture, c.region), c.name) << c.what;
        EXPECT_EQ(detector.calls().labels, c.calls) << c.what;
        // Only one case starts at 0.5. Its region reaches 1.5 both ways, and the detector must be
        // handed just the quarter inside the picture.
        if (c.calls == 1 && c.region.x == 0.5)
            expectNear(detector.calls().regions[0], {0.5, 0.5, 0.5, 0.5}, 1e-12, "region cut to the picture");
    }
}

// The point is given in fractions with v up, while mask rows run down, so v = 0.75 of 10 rows
// reads row 2. A distance equal to the radius of 3 still counts. The cases step along a row or a
// column only, so they do not settle what happens on diagonals.
TEST(ObjectFinder, MaskCoverLooksWithinTheRadiusOnly)
{
    // A 10 × 10 mask with one set value at column 7, row 2 from the top.
    std::vector<float> values(100, 0);
    values[2 * 10 + 7] = 1;
    struct Case {
        double u, v;
        bool covered;
    } cases[] = {
        {0.75, 0.75, true},  // column 7, row trunc(2.5) = 2
        {0.45, 0.75, true},  // column 4: three away
        {0.35, 0.75, false}, // column 3: four away
        {0.75, 0.15, false}, // row 8: six away
        {0.75, 0.45, true},  // row 5: three away
        {5.0, 5.0, false},   // far outside
    };
    for (const auto& c : cases)
        EXPECT_EQ(ObjectFinder::maskCovers(3, 10, 10, values, c.u, c.v), c.covered) << c.u << ", " << c.v;
    // A mask of no size holds no values, so the lookup must answer without reading one.
    EXPECT_FALSE(ObjectFinder::maskCovers(3, 0, 0, {}, 0.5, 0.5));

    const auto bytes = image::PixelBuffer::allocate(3, 2, image::PixelFormat::grey8);
    const auto read = ObjectFinder::maskValues(bytes);
    EXPECT_EQ(read.width, 3);
    EXPECT_EQ(read.values, std::vector<float>(6, 0.0f)) << "another format reads as zeros";
}

// The fourth argument says whether the store may detect. With it a stored record must also
// resemble the picture; without it the key and extent are enough.
TEST(ObjectStore, KeysExtentsAndFingerprintsDecideAHit)
{
    ObjectFinder::Store store;
    const ScriptedObjectDetector detector(foreground(320, 180, {{1, 100, 40, 200, 140}}));
    const Rect extent{0, 0, 320, 180};
    const auto first = store.object(grey(extent, 0.3), 0, "shot 1", true, detector);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(detector.calls().foreground, 1);

    // The same picture again, and without detection a quite different one:
    // both from the store.
    EXPECT_EQ(store.object(grey(extent, 0.3), 0, "shot 1", true, detector), first);
    // Levels 0.3 and 0.9 are far apart, yet the old object comes back because the picture is not
    // compared when detection is off.
    EXPECT_EQ(store.object(grey(extent, 0.9), 0, "shot 1", false, detector), first);
    EXPECT_EQ(detector.calls().foreground, 1);

    // Other keys and extents miss; without detection they give none and
    // store nothing.
    EXPECT_FALSE(store.object(grey(extent, 0.3), 0, "shot 2", false, detector).has_value());
    EXPECT_FALSE(store.object(grey({0, 0, 321, 180}, 0.3), 0, "shot 1", false, detector).has_value());
    // Detection is allowed here, but a picture one pixel wide is turned away before anything is
    // recorded, so the size below stays 1.
    EXPECT_FALSE(store.object(grey({0, 0, 1, 180}, 0.3), 0, "shot 1", true, detector).has_value());
    EXPECT_EQ(store.size(), 1u);

    // A very different picture with detection detects again, and the newer
    // record shadows the older one.
    store.object(grey(extent, 0.9), 0, "shot 1", true, detector);
    EXPECT_EQ(detector.calls().foreground, 2);
    // The older record is kept beside the new one under the same key and extent, so a single key
    // can take up several places in the store.
    EXPECT_EQ(store.size(), 2u);

    // The allowance: 14 per stored grey level, 2,016 in all.
    std::vector<std::uint8_t> stored(144, 100), close(144, 100);
    // Every one of the 144 levels differs by 14, which adds up to exactly 2,016 and still counts
    // as similar. Raising one level to 115 makes the sum 2,017.
    for (int i = 0; i < 144; ++i)
        close[std::size_t(i)] = std::uint8_t(100 + 14);
    EXPECT_TRUE(ObjectFinder::Store::similar(stored, close));
    close[0] = 115;
    EXPECT_FALSE(ObjectFinder::Store::similar(stored, close));
}

// Records leave in the order they were made. The failure goes in first, so keys 0 to 15 make
// seventeen records and push it out; asking for it again then pushes out key 0.
TEST(ObjectStore, RemembersAFailureAndForgetsTheOldestPastSixteen)
{
    ObjectFinder::Store store;
    // An empty script has no foreground, so each analysis fails, and its call count shows when the
    // store had to ask again.
    const ScriptedObjectDetector nothing;
    const Rect extent{0, 0, 160, 90};
    EXPECT_FALSE(store.object(grey(extent), 0, "empty", true, nothing).has_value());
    EXPECT_FALSE(store.object(grey(extent), 0, "empty", true, nothing).has_value());
    EXPECT_EQ(nothing.calls().foreground, 1) << "a remembered failure is not analysed again";

    const ScriptedObjectDetector detector(foreground(160, 90, {{1, 40, 20, 120, 70}}));
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(store.object(grey(extent), 0, "key " + std::to_string(i), true, detector).has_value());
    EXPECT_EQ(store.size(), 16u);
    EXPECT_EQ(detector.calls().foreground, 16);
    store.object(grey(extent), 0, "empty", true, nothing);
    EXPECT_EQ(nothing.calls().foreground, 2) << "the failure was pushed out by the sixteenth key";

    EXPECT_TRUE(store.object(grey(extent), 0, "key 1", false, detector).has_value());
    // With detection off a miss stores nothing, so this lookup leaves key 0 absent and the next
    // line has to detect it, for the seventeenth call.
    EXPECT_FALSE(store.object(grey(extent), 0, "key 0", false, detector).has_value()) << "pushed out in turn";
    store.object(grey(extent), 0, "key 0", true, detector);
    EXPECT_EQ(detector.calls().foreground, 17);
    EXPECT_EQ(store.size(), 16u);
}

TEST(ObjectStore, FillsTheSurroundingsCutByThePicture)
{
    // Outline points sit on pixel centres: with the extent moved by half a
    // pixel, the label boxes below give whole-numbered bounds (100, 100, 200,
    // 100) and (0, 0, 200, 100) in a picture short enough to be analysed
    // at full size.
    const Rect extent{-0.5, -0.5, 640, 360};
    // The surroundings add 15 % of the box's size on each side, 30 across and 15 up for a box of
    // 200 × 100. The second box sits in the picture's corner, so its left and lower margins are
    // cut at -0.5, leaving 230 + 0.5 wide and 115 + 0.5 high.
    struct Case {
        Box box;
        Rect bounds, around;
    } cases[] = {
        {{1, 100, 159, 301, 260}, {100, 100, 200, 100}, {70, 85, 260, 130}},
        {{1, 0, 259, 201, 360}, {0, 0, 200, 100}, {-0.5, -0.5, 230.5, 115.5}},
    };
    for (const auto& c : cases) {
        ObjectFinder::Store store;
        const ScriptedObjectDetector detector(foreground(640, 360, {c.box}));
        const auto object = store.object(grey(extent), 0, "around", true, detector);
        ASSERT_TRUE(object.has_value());
        expectNear(object->bounds, c.bounds, 1e-9, "bounds");
        expectNear(object->around, c.around, 1e-9, "around");
        ASSERT_TRUE(object->snapshot.has_value());
        // The snapshot is 128 wide whatever the surroundings measure, and its height follows their
        // shape: 128 × 130 / 260 = 64, and 64.1 for the cut one, rounded.
        EXPECT_EQ(object->snapshot->width, 128);
        EXPECT_EQ(object->snapshot->height, 64);
        for (std::uint8_t level : object->snapshot->grey)
            ASSERT_NEAR(level, 149, 3) << "linear 0.3 is sRGB level 149";
    }
}

// Builds the object by hand, without a detector, so that only the snapshot and the comparison with
// a later picture are tested.
TEST(ObjectStore, RegistrationFollowsAMoveUnderAThirdOfTheBox)
{
    ObjectFinder::Object object;
    object.bounds = {160, 100, 200, 120};
    // The bounds widened by 30 across and 18 up on each side, which lies wholly inside the 640 ×
    // 360 picture and so needs no cutting.
    object.around = {130, 82, 260, 156};
    const Image still = texture(640, 360, 0, 0);
    object.snapshot = ObjectFinder::snapshot(object.around, still);
    ASSERT_TRUE(object.snapshot.has_value());
    EXPECT_EQ(object.snapshot->width, 128);
    EXPECT_NEAR(object.snapshot->height, 156 * 128 / 260.0, 1);

    // The result is the move from the snapshot to the given picture, in picture units with y up. A
    // refused move also returns the zero point, so callers cannot tell it from standing still.
    const Point unmoved = ObjectFinder::registration(object, still);
    EXPECT_NEAR(unmoved.x, 0, 0.5);
    EXPECT_NEAR(unmoved.y, 0, 0.5);
    // One thumbnail pixel is 260 / 128 ≈ 2 picture units.
    const Point moved = ObjectFinder::registration(object, texture(640, 360, 20, -12));
    // The tolerance is a little over one thumbnail pixel. The moves stay below the limits of 200 /
    // 3 ≈ 66.7 across and 120 / 3 = 40 up or down.
    EXPECT_NEAR(moved.x, 20, 2.5);
    EXPECT_NEAR(moved.y, -12, 2.5);
    EXPECT_EQ(ObjectFinder::registration(object, texture(640, 360, 70, 0)), Point{}) << "70 ≥ 200 / 3";
    ObjectFinder::Object without = object;
    without.snapshot.reset();
    // Without a snapshot there is nothing to compare with, and the object is taken as unmoved.
    EXPECT_EQ(ObjectFinder::registration(without, still), Point{});
}

} // namespace objectFinderTests
