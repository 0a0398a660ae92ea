// The machine-vision display, effect and transition: the wording and
// placement of its texts, how they type themselves out and blink, the
// object's strokes where the scripted object is (and none when nothing is
// found), the red scan look, the scan cycles and windows that decide when
// an object may be looked for, and bad input.

#include "EffectTestSupport.h"

#include "core/effects/vision/MachineVision.h"
#include "core/effects/vision/MachineVisionDrawing.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace machineVisionTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using namespace ravelmoss::MachineVision;

namespace {

const Rect frame{0, 0, 64, 36};
const Rect wide{0, 0, 640, 360};

// Finds the same object in every picture and remembers what it was asked.
class ScriptedSource final : public ObjectSource {
public:
    explicit ScriptedSource(std::optional<Subject> found, Point shift = {}) : found_(std::move(found)), shift_(shift) {}
    std::optional<Subject> object(const image::Image&, std::int64_t index, const std::string& key,
                                  bool detect) const override
    {
        std::lock_guard guard(lock_);
        asked.push_back({index, key, detect});
        return found_;
    }
    Point registration(const Subject&, const image::Image&) const override { return shift_; }

    struct Ask {
        std::int64_t index;
        std::string key;
        bool detect;
        bool operator==(const Ask&) const = default;
    };
    mutable std::vector<Ask> asked;

private:
    mutable std::mutex lock_;
    std::optional<Subject> found_;
    Point shift_;
};

Subject boxObject(const Rect& r, std::optional<std::string> name = std::nullopt, bool hidden = false)
{
    Subject s;
    for (const Point p : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.maxX(), r.maxY()},
                          Point{r.minX(), r.maxY()}})
        s.outline.push_back({p, hidden});
    s.bounds = r;
    s.name = std::move(name);
    return s;
}

Scan fullyTyped(std::optional<Subject> object, std::int64_t seed)
{
    Scan s;
    s.object = std::move(object);
    s.seed = seed;
    s.frames = 60; // the table (92 characters from frame 2 over 58 frames) is typed out
    s.length = 100;
    s.outline = 1;
    return s;
}

std::vector<std::string> strings(const std::vector<Line>& lines)
{
    std::vector<std::string> out;
    for (const Line& l : lines)
        out.push_back(l.string);
    return out;
}

bool shows(const std::vector<Line>& lines, const std::string& s)
{
    return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.string == s; });
}

const Line* find(const std::vector<Line>& lines, const std::string& s)
{
    for (const Line& l : lines)
        if (l.string == s)
            return &l;
    return nullptr;
}

bool allDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

image::Image grey() { return solid({0.5f, 0.5f, 0.5f, 1}); }

} // namespace

TEST(MachineVisionDisplay, theSeedPicksTitleRuleAndTableAndTheObjectPicksTheLabels)
{
    // Seed 0: "ANALYSIS:", 17 stars, three columns of numbers (6, 3 and 2
    // digits) and no row labels; nothing found.
    const auto none = hudLines(fullyTyped(std::nullopt, 0), wide);
    const auto s0 = strings(none);
    ASSERT_GE(s0.size(), 5u);
    EXPECT_EQ(s0[0], "ANALYSIS:");
    EXPECT_EQ(s0[1], std::string(17, '*'));
    for (std::size_t cell = 2; cell < 20; ++cell)
        EXPECT_TRUE(allDigits(s0[cell])) << s0[cell];
    EXPECT_EQ(s0[2].size(), 6u);
    EXPECT_EQ(s0[3].size(), 3u);
    EXPECT_EQ(s0[4].size(), 2u);
    EXPECT_TRUE(shows(none, "VISUAL:"));
    EXPECT_TRUE(shows(none, "NO OBJECT"));

    // Seed 4: "CRITERIA:", 12 stars, labels first, starting at the fifth
    // entry of the list (a thing's list, or a person's).
    const auto thing = strings(hudLines(fullyTyped(boxObject({100, 100, 80, 80}, "CHAIR"), 4), wide));
    EXPECT_EQ(thing[0], "CRITERIA:");
    EXPECT_EQ(thing[1], std::string(12, '*'));
    EXPECT_EQ(thing[2], "CODE");
    EXPECT_EQ(thing[5], "RNGE");
    EXPECT_TRUE(allDigits(thing[3]));
    EXPECT_TRUE(std::count(thing.begin(), thing.end(), "CHAIR"));

    Subject person = boxObject({100, 100, 80, 200}, "HUMAN");
    person.stature = 1.78; // 70.08 inches: 5 ft 10
    person.mass = 80;      // 176.4 pounds
    const auto seen = hudLines(fullyTyped(person, 4), wide);
    EXPECT_EQ(seen[2].string, "BACK");
    EXPECT_TRUE(shows(seen, "HUMAN HT 0510"));
    EXPECT_TRUE(shows(seen, "WT 0176"));

    // Seed 2: "SCAN LEVEL", the label in the middle column.
    const auto s2 = strings(hudLines(fullyTyped(boxObject({100, 100, 80, 80}), 2), wide));
    EXPECT_EQ(s2[0], "SCAN LEVEL");
    EXPECT_TRUE(allDigits(s2[2]));
    EXPECT_EQ(s2[3], "TSPD");
    EXPECT_FALSE(std::count(s2.begin(), s2.end(), "CHAIR"));

    // Without a stature or mass the figures still follow from the seed alone.
    Subject unmeasured = boxObject({100, 100, 80, 200}, "HUMAN");
    EXPECT_EQ(hudLines(fullyTyped(unmeasured, 7), wide), hudLines(fullyTyped(unmeasured, 7), wide));
}

TEST(MachineVisionDisplay, thePanelStandsOppositeTheObjectAndTheStatusWithIt)
{
    const double margin = 0.05 * 360;
    // An object exactly at the centre counts as left: panel right, status left.
    const auto centred = hudLines(fullyTyped(boxObject({280, 100, 80, 80}), 0), wide);
    EXPECT_GT(centred[0].point.x, 320);
    EXPECT_NEAR(centred.back().point.x, margin, 1e-9);

    const auto right = hudLines(fullyTyped(boxObject({281, 100, 80, 80}), 0), wide);
    EXPECT_NEAR(right[0].point.x, margin, 1e-9);
    EXPECT_GT(right.back().point.x, 320);

    // Labels stay inside the side margins whatever the object's place.
    for (const Rect box : {Rect{0, 0, 40, 360}, Rect{600, 300, 40, 60}, Rect{300, 150, 40, 40}}) {
        const auto lines = hudLines(fullyTyped(boxObject(box), 1), wide);
        const Line* visual = find(lines, "VISUAL:");
        ASSERT_TRUE(visual);
        for (const Line* l : {visual, visual + 1}) {
            EXPECT_GE(l->point.x, margin - 1e-9) << l->string;
            EXPECT_LE(l->point.x + lineWidth(l->string, l->size), 640 - margin + 1e-9) << l->string;
        }
    }
}

TEST(MachineVisionDisplay, textsTypeOutOnTheirClocksAndTheVerdictBlinks)
{
    Scan s = fullyTyped(boxObject({100, 100, 80, 80}), 0);
    s.verdict = true;

    // The table starts typing at frame 2; before that it shows nothing.
    s.frames = 1.5;
    EXPECT_FALSE(shows(hudLines(s, wide), "ANALYSIS:"));
    s.frames = 2;
    const auto started = hudLines(s, wide);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0].string, "A"); // 9 + 17 + 66 = 92 characters over 58 frames: 1 the first frame
    // Typed against a length too short to spread over: all at once.
    s.length = 1;
    EXPECT_TRUE(shows(hudLines(s, wide), "ANALYSIS:"));
    s.length = 100;

    // The verdict shows from 0.78 of the length, blinking three frames on,
    // three off once typed.
    s.frames = 77.9;
    EXPECT_FALSE(shows(hudLines(s, wide), "ASSESS: SUITABLE"));
    s.frames = 78;
    for (const auto& [frame, on] : {std::pair{0, true}, {2, true}, {3, false}, {5, false}, {6, true}}) {
        s.frame = frame;
        EXPECT_EQ(shows(hudLines(s, wide), "ASSESS: SUITABLE"), on) << "frame " << frame;
    }
    s.verdict = false;
    s.frame = 0;
    EXPECT_TRUE(shows(hudLines(s, wide), "NO MATCH"));
    s.verdict.reset();
    EXPECT_FALSE(shows(hudLines(s, wide), "NO MATCH"));

    // The first pair of figures goes at half the length, the second comes at
    // 0.56 of it: never both, and only after frame 5.
    // (The table's six-digit cells stand in the panel's first column.)
    auto figures = [&](double at) {
        s.frames = at;
        const auto lines = hudLines(s, wide);
        int n = 0;
        for (const Line& l : lines)
            n += l.string.size() == 6 && allDigits(l.string) && l.point.x != lines[0].point.x ? 1 : 0;
        return n;
    };
    EXPECT_EQ(figures(4), 0);
    EXPECT_EQ(figures(30), 2);
    EXPECT_EQ(figures(52), 0);
    EXPECT_EQ(figures(70), 2);
}

TEST(MachineVisionDisplay, theStatusChangesOnlyWithItsEpochOfAtLeastFifteenFrames)
{
    Scan s = fullyTyped(std::nullopt, 0);
    s.length = 10; // 0.7 × 10 rounds to 7: the period is raised to 15
    auto status = [&](std::int64_t frame) {
        s.frame = frame;
        const auto lines = hudLines(s, wide);
        std::vector<std::string> out;
        for (const Line& l : lines)
            if (l.point.y < 0.1 * 360 + 3 * 0.93 * 0.049 * 360)
                out.push_back(l.string);
        return out;
    };
    // Frames −9 … 5 are epoch 0, 6 … 20 epoch 1; within an epoch only the
    // typing and blinking move (the clock runs from 0 to 14).
    const auto late0 = status(5);
    EXPECT_FALSE(late0.empty());
    EXPECT_EQ(status(4), late0);
    EXPECT_NE(status(6), late0); // a new epoch types afresh
    std::set<std::vector<std::string>> seen;
    for (std::int64_t epoch = 0; epoch < 12; ++epoch)
        seen.insert(status(5 + 15 * epoch));
    EXPECT_GT(seen.size(), 3u);
    // Negative frames are whole epochs too, never a crash.
    EXPECT_NO_THROW(status(-1000));
}

TEST(MachineVisionDisplay, theObjectIsOutlinedWhereItIsAndNothingIsDrawnThereWithoutIt)
{
    // At 64 × 36 the strokes are 3 pixels wide; the outline's smoothed curve
    // passes through the middle of each side of the box.
    const Rect box{8, 12, 16, 18};
    const ScriptedSource found(boxObject(box));
    const ScriptedSource nothing(std::nullopt);
    const Frame with = render(MachineVision::effect(grey(), frame, 0.05, 1.7, found));
    const Frame without = render(MachineVision::effect(grey(), frame, 0.05, 1.7, nothing));
    const Frame after = render(MachineVision::effect(grey(), frame, 0.5, 1.7, found));
    for (const Point p : {Point{8, 21}, Point{16, 12}, Point{23, 21}}) {
        const auto lit = with.at(int(p.x), int(p.y));
        // Warm white (1, 0.95, 0.92) in sRGB.
        EXPECT_NEAR(lit[0], 1.0f, 0.05f) << p.x << ", " << p.y;
        EXPECT_NEAR(lit[1], 0.89f, 0.05f) << p.x << ", " << p.y;
        EXPECT_LT(without.at(int(p.x), int(p.y))[1], 0.2f) << p.x << ", " << p.y;
        // The strokes flash for the first 0.13 s of a cycle only.
        EXPECT_LT(after.at(int(p.x), int(p.y))[1], 0.2f) << p.x << ", " << p.y;
    }
    // Inside the box there is no stroke without the mesh.
    EXPECT_LT(with.at(16, 21)[1], 0.2f);

    // Registered: the strokes follow the measured shift.
    const ScriptedSource moved(boxObject(box), {20, 0});
    const Frame shifted = render(MachineVision::effect(grey(), frame, 0.05, 1.7, moved));
    EXPECT_GT(shifted.at(28, 21)[1], 0.7f);
    EXPECT_LT(shifted.at(8, 21)[1], 0.2f);
}

TEST(MachineVisionDisplay, hiddenStretchesOfTheOutlineAreDashedAndVisibleOnesSolid)
{
    const Rect box{10, 10, 200, 300};
    auto edge = [&](bool hidden) {
        Scan s;
        s.object = boxObject(box, std::nullopt, hidden);
        s.outline = 1;
        s.frames = -10; // nothing typed
        const Frame f = render(drawHUD(solid({0.5f, 0.5f, 0.5f, 1}, 400, 400), s, {0, 0, 400, 400}), {0, 0, 400, 400});
        // Near the side's middle the smoothed curve runs along x = 10.
        int dark = 0;
        for (int y = 140; y < 180; ++y)
            dark += f.at(10, y)[1] < 0.5f ? 1 : 0;
        return dark;
    };
    EXPECT_EQ(edge(false), 0);
    // Dashes of 2.5 on, 2 off bracket widths (3.8), round caps closing each
    // gap by one width: gaps of 3.8 pixels every 17.1.
    EXPECT_GE(edge(true), 5);
}

TEST(MachineVisionDisplay, theScanLookIsARedMonochromeOfThePicture)
{
    const Frame f = render(scanLook(grey(), frame));
    int rows = 0;
    for (int y = 0; y < 36; ++y) {
        const auto p = f.at(30, y);
        // 0.42 + 0.83 + 0.16 of grey 0.5 plus 0.06 against 0.05 green.
        EXPECT_GT(p[0], 8 * p[1]) << y;
        rows += p[0] > 0.2f ? 1 : 0;
    }
    EXPECT_GT(rows, 10);

    // Cells of 2 pixels (the least), one centred on the middle: columns 31
    // and 32 share a cell, 33 starts the next.
    const image::Image ramp = picture(64, 36, [](int x, int) -> RGBA {
        const float v = 0.2f + 0.6f * float(x) / 63;
        return {v, v, v, 1};
    });
    const Frame cells = render(scanLook(ramp, frame));
    for (int y = 0; y < 36; ++y) {
        if (cells.at(32, y)[0] < 0.05f)
            continue; // between scan lines
        EXPECT_EQ(cells.at(31, y)[0], cells.at(32, y)[0]) << y;
        EXPECT_NE(cells.at(33, y)[0], cells.at(32, y)[0]) << y;
        EXPECT_EQ(cells.at(33, y)[0], cells.at(34, y)[0]) << y;
    }
}

TEST(MachineVisionDisplay, theSameScanGivesTheSameFrame)
{
    Subject person = boxObject({20, 40, 200, 260}, "HUMAN");
    person.joints = {{Joint::leftShoulder, {80, 250}},
                     {Joint::rightShoulder, {160, 250}},
                     {Joint::leftHip, {95, 130}},
                     {Joint::rightHip, {145, 130}}};
    Scan s = fullyTyped(person, 5);
    s.grid = true;
    const image::Image picture = solid({0.5f, 0.5f, 0.5f, 1}, 640, 360);
    const Frame a = render(drawHUD(picture, s, wide), wide);
    const Frame b = render(drawHUD(picture, s, wide), wide);
    EXPECT_EQ(largestDifference(a, b), 0.0f);
}

TEST(MachineVisionBody, theTorsoFrameProfileAndImaginedLegsFollowTheJoints)
{
    // Facing the viewer: shoulders 0.6 of the torso apart.
    const Joints facing{{Joint::leftShoulder, {40, 100}},
                        {Joint::rightShoulder, {100, 100}},
                        {Joint::leftHip, {50, 0}},
                        {Joint::rightHip, {90, 0}}};
    const auto F = torsoFrame(facing);
    ASSERT_TRUE(F);
    EXPECT_NEAR(F->turn, 0, 1e-12);
    EXPECT_NEAR(F->length, 100, 1e-12);
    EXPECT_NEAR(F->width, 60, 1e-12);
    EXPECT_EQ(F->origin, (Point{70, 0}));
    EXPECT_EQ(F->side, (Point{1, 0}));

    // Shoulders half as wide: turned by acos(0.5), against the nose's side.
    Joints turned = facing;
    turned[Joint::leftShoulder] = {55, 100};
    turned[Joint::rightShoulder] = {85, 100};
    turned[Joint::nose] = {60, 120};
    EXPECT_NEAR(torsoFrame(turned)->turn, -std::acos(0.5), 1e-12);
    turned[Joint::nose] = {80, 120};
    EXPECT_NEAR(torsoFrame(turned)->turn, std::acos(0.5), 1e-12);
    EXPECT_NEAR(torsoFrame(turned)->width, 60, 1e-9);

    // Hips closer than 4 to the shoulders give no frame; shins alone do.
    EXPECT_FALSE(torsoFrame({{Joint::leftShoulder, {0, 0}}, {Joint::rightShoulder, {10, 0}},
                             {Joint::leftHip, {4, -1}}, {Joint::rightHip, {6, -1}}}));
    const auto shin = torsoFrame({{Joint::rightKnee, {0, 50}}, {Joint::leftAnkle, {0, 10}}});
    ASSERT_TRUE(shin);
    EXPECT_NEAR(shin->length, 44, 1e-12);
    EXPECT_NEAR(shin->width, 26.4, 1e-12);

    const auto [a0, b0] = torsoProfile(0.1);
    EXPECT_EQ(a0, 0.52);
    EXPECT_EQ(b0, 0.32);
    const auto [a1, b1] = torsoProfile(0.375); // halfway between the first rows
    EXPECT_NEAR(a1, 0.53, 1e-12);
    EXPECT_NEAR(b1, 0.325, 1e-12);
    EXPECT_EQ(torsoProfile(2).first, 0.24);

    EXPECT_FALSE(hasJointPair({}, true));
    EXPECT_TRUE(hasJointPair(facing, false));
    EXPECT_FALSE(hasJointPair(facing, true));
    EXPECT_TRUE(hasJointPair({{Joint::leftKnee, {0, 0}}, {Joint::leftAnkle, {0, -5}}}, true));

    // Dashed legs only below a box that ends clearly above the frame's
    // bottom, and only when no knee or ankle was seen.
    const Rect frameRect{0, 0, 640, 360};
    const Joints upper{{Joint::leftShoulder, {300, 300}},
                       {Joint::rightShoulder, {360, 300}},
                       {Joint::leftHip, {310, 200}},
                       {Joint::rightHip, {350, 200}}};
    const auto legs = figureOutline(upper, {280, 180, 100, 140}, frameRect);
    ASSERT_FALSE(legs.empty());
    EXPECT_LT(std::min_element(legs.begin(), legs.end(), [](Point a, Point b) { return a.y < b.y; })->y, 180);
    EXPECT_TRUE(figureOutline(upper, {280, 10, 100, 310}, frameRect).empty());
    Joints withKnee = upper;
    withKnee[Joint::leftKnee] = {310, 120};
    EXPECT_TRUE(figureOutline(withKnee, {280, 180, 100, 140}, frameRect).empty());
}

TEST(MachineVisionEffect, cyclesAskForTheirOwnObjectOnlyAtTheirStart)
{
    const ScriptedSource source(std::nullopt);
    MachineVision::effect(grey(), frame, 0.05, 1.7, source);
    MachineVision::effect(grey(), frame, 0.2, 1.7, source);
    MachineVision::effect(grey(), frame, 1.75, 1.7, source);
    // "rate" at its maximum: cycles of 0.9 s.
    MachineVision::effect(grey(), frame, 1.0, 2.5 - 1.6, source);
    using Ask = ScriptedSource::Ask;
    EXPECT_EQ(source.asked, (std::vector<Ask>{{0, "machine vision effect 0", true},
                                              {0, "machine vision effect 0", false},
                                              {1, "machine vision effect 1", true},
                                              {1, "machine vision effect 1", true}}));
}

TEST(MachineVisionTransition, windowsDecideWhichObjectIsLookedForAndWhen)
{
    const image::Image A = solid({0.8f, 0.2f, 0.2f, 1}), B = solid({0.2f, 0.2f, 0.8f, 1});
    struct Case {
        std::int64_t duration;
        double p;
        std::int64_t frame;
        ScriptedSource::Ask asked;
    };
    const Case cases[] = {
        // 74 frames: one window per half.
        {74, 0.35, 26, {0, "machine vision 74 true 0", false}},
        {74, 0.15, 7, {0, "machine vision 74 true 0", true}}, // window from frame 7, 5 outline frames
        // 75 frames: two; the second of the first half starts at 0.3 (frame 22).
        {75, 0.35, 22, {1, "machine vision 75 true 1", true}},
        {75, 0.35, 25, {1, "machine vision 75 true 1", false}},
        {75, 0.8, 60, {1, "machine vision 75 false 1", false}},
    };
    for (const Case& c : cases) {
        const ScriptedSource source(std::nullopt);
        MachineVision::transition(A, B, c.frame, c.duration, c.p, frame, source);
        ASSERT_EQ(source.asked.size(), 1u) << c.asked.key;
        EXPECT_EQ(source.asked[0], c.asked) << c.asked.key << " at frame " << c.frame;
    }

    // At the ends the display is off: the plain pictures, nothing asked.
    const ScriptedSource source(boxObject({8, 12, 16, 18}));
    expectPixel(render(MachineVision::transition(A, B, 0, 74, 0, frame, source)), 30, 18, {0.8f, 0.2f, 0.2f, 1});
    expectPixel(render(MachineVision::transition(A, B, 74, 74, 1, frame, source)), 30, 18, {0.2f, 0.2f, 0.8f, 1});
    EXPECT_TRUE(source.asked.empty());
    // In full strength mid-way the incoming picture is scanned red.
    const Frame mid = render(MachineVision::transition(A, B, 40, 74, 0.55, frame, source));
    double red = 0, blue = 0;
    for (int y = 0; y < 36; ++y) {
        red += mid.at(40, y)[0];
        blue += mid.at(40, y)[2];
    }
    EXPECT_GT(red, 4 * blue);
    // The flicker is a function of the frame number.
    const Frame f1 = render(MachineVision::transition(A, B, 4, 74, 0.07, frame, source));
    const Frame f2 = render(MachineVision::transition(A, B, 4, 74, 0.07, frame, source));
    EXPECT_EQ(largestDifference(f1, f2), 0.0f);
}

TEST(MachineVisionInput, badPicturesAndObjectsGiveThePictureBackOrDrawSafely)
{
    const double nan = std::nan("");
    const ScriptedSource none(std::nullopt);
    EXPECT_TRUE(MachineVision::effect(image::Image::empty(), frame, 0.1, 1.7, none).isEmpty());
    EXPECT_TRUE(none.asked.empty());

    Subject broken = boxObject({nan, nan, nan, nan});
    Subject empty;
    empty.bounds = {10, 10, 20, 20};
    Subject oneJoint = boxObject({10, 10, 20, 20}, "HUMAN");
    oneJoint.joints = {{Joint::leftShoulder, {nan, 3}}, {Joint::rightShoulder, {15, 30}}};
    for (const Subject& s : {broken, empty, oneJoint}) {
        for (const bool grid : {false, true}) {
            Scan scan = fullyTyped(s, 2);
            scan.grid = grid;
            scan.shift = {nan, nan};
            const Frame f = render(drawHUD(grey(), scan, frame));
            ASSERT_FALSE(f.rgba.empty());
            for (float v : f.rgba)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
    for (const double bad : {nan, double(INFINITY), -1e300}) {
        const Frame f = render(MachineVision::effect(grey(), frame, bad, bad, none));
        for (float v : f.rgba)
            ASSERT_TRUE(std::isfinite(v)) << bad;
    }
    const Frame tiny = render(MachineVision::effect(solid({0.5f, 0.5f, 0.5f, 1}, 1, 1), {0, 0, 1, 1}, 0, 1.7, none),
                              {0, 0, 1, 1});
    for (float v : tiny.rgba)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace machineVisionTests
