/*
 * Checks the geometry of TimelineLayout, which is built from a project and a zoom in points per
 * second and then only asked questions. The tests cover both directions: from frames and items to
 * rectangles, and from points back to frames, rows, hits and selections. Others pin down the
 * ruler, the grid and the frames to snap to. A layout shows the project as it was when built, so a
 * test that edits the project builds a new one. Many numbers use 30 fps and 60 points a second,
 * which makes 2 pt a frame after a 16 pt margin.
 */
#include "Ravelmoss/timeline/TimelineLayout.h"
#include "Ravelmoss/timeline/tests/TimelineFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ravelmoss {
namespace timelineLayoutTests {
namespace {

using namespace ravelmoss::testing;
using Kind = TimelineLayout::Hit::Kind;
using Hit = TimelineLayout::Hit;

// An empty project still gets one row of each sort, so there is somewhere to drop. The heights add
// up downwards: layer rows from 36 to 60, clips 72…144, transitions 150…172, then one 36 pt audio
// row from 180 and 16 pt below it make 232.
TEST(TimelineLayout, EmptyProjectHasOneLayerRowAndOneAudioRow)
{
    TimelineLayout layout(Project(1920, 1080, 30), 60);
    EXPECT_EQ(layout.layerRowCount, 1);
    EXPECT_EQ(layout.audioRowCount, 1);
    EXPECT_DOUBLE_EQ(layout.layerRowsHeight(), 24);
    EXPECT_DOUBLE_EQ(layout.clipRowY(), 72);
    EXPECT_DOUBLE_EQ(layout.transitionRowY(), 150);
    EXPECT_DOUBLE_EQ(layout.audioRowsY(), 180);
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 232);
    EXPECT_EQ(layout.hit({300, 100}), Hit::of(Kind::empty));
}

TEST(TimelineLayout, FrameToXAtSeveralZooms)
{
    struct Case {
        std::int64_t fps;
        double pps;
        std::int64_t frame;
        double x;
    };
    // x = 16 + pps × frame ÷ fps
    for (Case c : {Case{30, 60, 0, 16}, Case{30, 60, 45, 106}, Case{30, 4, 300, 56}, Case{30, 600, 1, 36},
                   Case{25, 100, 50, 216}, Case{24, 38.13, 24, 54.13}, Case{1, 10, 7, 86}}) {
        // Each case is checked both ways: the x of a frame must lead back to that same frame, also
        // at zooms where a frame is not a whole number of points.
        TimelineLayout layout(Project(1920, 1080, c.fps), c.pps);
        EXPECT_NEAR(layout.x(c.frame), c.x, 1e-9) << c.fps << " fps, " << c.pps << " pps, frame " << c.frame;
        EXPECT_EQ(layout.frameAt(c.x), c.frame);
    }
    TimelineLayout layout(Project(1920, 1080, 30), 60); // 2 points a frame
    EXPECT_EQ(layout.frameAt(17), 1) << "half a frame rounds away from zero";
    // Frames left of the margin come out negative; frameAt does not clamp them to 0.
    EXPECT_EQ(layout.frameAt(15), -1);
}

// The drawn boxes are a little smaller than the time they stand for, so that neighbours do not
// touch. These are the rectangles for drawing; hits use the full span.
TEST(TimelineLayout, RectanglesOfClipsTransitionsLayersAndAudio)
{
    Project project = twoClipProject();
    MediaItem song = audioItem(3, 20);
    project.media.append(song);
    AudioClip audio = audioClipOf(31, song, 0, 90, 0);
    project.audioClips.append(audio);
    TextOverlay title = TextOverlay::make(idOf(21), 30, 60, "Hello");
    project.texts.append(title);
    TimelineLayout layout(project, 60); // 2 points a frame

    ASSERT_EQ(layout.placements.size(), 2u);
    // A shows 0…55, B 55…140: a 2-pt gap at the junction.
    EXPECT_EQ(layout.clipRect(layout.placements[0]), (Rect{16, 72, 109, 72}));
    // B's span is x 126…296, 170 pt, and loses 1 pt at each end. A's 110 pt lose one only at the
    // junction.
    EXPECT_EQ(layout.clipRect(layout.placements[1]), (Rect{127, 72, 168, 72}));
    // The overlap 50…60 is 20 pt: the box keeps 28 pt centred on it.
    EXPECT_TRUE(layout.hasTransition(layout.placements[0]));
    EXPECT_FALSE(layout.hasTransition(layout.placements[1]));
    EXPECT_EQ(layout.transitionRect(layout.placements[0]), (Rect{112, 150, 28, 22}));
    // Frames 30…90 are x 76…196, less 1 pt at each end. Row 0 starts at y 36, and the 22 pt bar
    // leaves 1 pt free above and below.
    EXPECT_EQ(layout.layerItemRect(TimelineLayout::titleItem(title)), (Rect{77, 37, 118, 22}));
    EXPECT_EQ(layout.audioClipRect(audio), (Rect{16, 181, 179, 34}));
    // Both ends of the line sit 6.5 pt inside the box, which runs from x 16 to 195 and starts at y
    // 181: 16 + 6.5 and 195 − 6.5, at y 187.5.
    auto [fadeIn, fadeOut] = layout.audioVolumeLine(audio);
    EXPECT_EQ(fadeIn, (Point{22.5, 187.5}));
    EXPECT_EQ(fadeOut, (Point{188.5, 187.5}));
    EXPECT_EQ(layout.audioRowCount, 2) << "one empty row to drop onto";
    // Two audio rows of 36 pt from y 180, and 16 pt at the bottom.
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 180 + 72 + 16);
}

// Small items keep a least size so that they stay visible and can be grabbed: 4 pt for a layer, 28
// pt for a transition box, 2 pt for a clip.
TEST(TimelineLayout, MinimumWidthsAndZeroLengthTransition)
{
    Project project = twoClipProject();
    // Without an overlap B starts where A ends, so the junction moves from 55 to 60.
    project.clips.edit()[0].transitionOut->duration = 0;
    project.texts.append(TextOverlay::make(idOf(21), 30, 1, "x"));
    TimelineLayout layout(project, 4); // 0.133 pt a frame
    EXPECT_DOUBLE_EQ(layout.layerItemRect(TimelineLayout::titleItem(project.texts[0])).width, 4);
    Rect box = layout.transitionRect(layout.placements[0]);
    EXPECT_DOUBLE_EQ(box.width, 28);
    EXPECT_NEAR(box.midX(), layout.x(60), 1e-9) << "centred on the junction";
    // Its hit box is 36 × 26.
    EXPECT_EQ(layout.hit({box.minX() - 3.9, box.minY() - 1.9}).kind, Kind::transitionStart);
    EXPECT_EQ(layout.hit({box.maxX() + 3.9, box.maxY() + 1.9}).kind, Kind::transitionEnd);
    EXPECT_EQ(layout.hit({box.maxX() + 4.1, box.midY()}).kind, Kind::empty);

    // One frame is 0.133 pt here, so taking off the gaps would leave a negative width; the result
    // must stay at 2.
    Project tiny(1920, 1080, 30);
    MediaItem media = videoItem(1, 10);
    tiny.media.append(media);
    tiny.clips.append(clipOf(11, media, 1));
    TimelineLayout narrow(tiny, 4);
    EXPECT_DOUBLE_EQ(narrow.clipRect(narrow.placements[0]).width, 2);
}

TEST(TimelineLayout, TextEffectLanesStackAboveTheirTitle)
{
    Project project(1920, 1080, 30);
    TextOverlay low = TextOverlay::make(idOf(21), 0, 60, "low");
    // The two effects run at the same time, so they cannot share a lane.
    low.effects = std::vector<TextEffect>{effectOf(41, 0, 10), effectOf(42, 0, 10)};
    TextOverlay high = TextOverlay::make(idOf(22), 0, 60, "high");
    high.row = 1;
    project.texts.append(low);
    project.texts.append(high);
    TimelineLayout layout(project, 60);

    // Indexed by row number, so the lower title's two lanes come first. Four strips of 24 pt
    // follow from it, 96 pt in all: one for row 1, and three for row 0 with its lanes.
    EXPECT_EQ(layout.rowLanes, (std::vector<std::int64_t>{2, 0}));
    EXPECT_DOUBLE_EQ(layout.layerRowsHeight(), 96);
    EXPECT_DOUBLE_EQ(layout.layerItemRect(TimelineLayout::titleItem(high)).y, 37);
    // Row 1 is drawn on top, at 36…60. Row 0 takes 60…132, its two lanes first, so its bar is at
    // 60 + 48 + 1 = 109.
    EXPECT_DOUBLE_EQ(layout.layerItemRect(TimelineLayout::titleItem(low)).y, 109);
    // The first lane is the one next to the bar, 24 pt above it; the second goes a further 24 pt
    // up.
    EXPECT_DOUBLE_EQ(layout.textEffectRect(low, (*low.effects)[0]).y, 85);
    EXPECT_DOUBLE_EQ(layout.textEffectRect(low, (*low.effects)[1]).y, 61);
    // A row above the top one, as a drop preview shows it.
    EXPECT_DOUBLE_EQ(layout.layerItemRect({LayerID::text(idOf(99)), 0, 10, 2}).y, 13);

    struct RowCase {
        double y;
        std::int64_t row;
    };
    // A row owns its lanes as well as its bar, so the whole of 60…132 is row 0. Above the top row
    // comes the next new row, 2, and anything below the last row stays in row 0.
    for (RowCase c : {RowCase{35.9, 2}, RowCase{36, 1}, RowCase{59.9, 1}, RowCase{60, 0}, RowCase{131.9, 0},
                      RowCase{132, 0}, RowCase{500, 0}})
        EXPECT_EQ(layout.layerRow(c.y), c.row) << "y " << c.y;
}

// Layouts of the same titles share their effect lanes; every change to the
// titles, even to a list nothing else holds, shows in the next layout.
TEST(TimelineLayout, EffectLanesFollowEveryChangeOfTheTitles)
{
    Project project(1920, 1080, 30);
    TextOverlay title = TextOverlay::make(idOf(21), 0, 60, "title");
    title.effects = std::vector<TextEffect>{effectOf(41, 0, 10), effectOf(42, 0, 10), effectOf(43, 5, 10)};
    project.texts.append(title);
    // The third effect, 5…15, overlaps both of the others, so all three need a lane.
    EXPECT_EQ(TimelineLayout(project, 60).rowLanes, (std::vector<std::int64_t>{3}));

    // One after another: a single lane.
    std::vector<TextEffect>& effects = *project.texts.editAt(0).effects;
    // Edited in place through the reference, without replacing the list. The effects now run 0…10,
    // 10…20 and 20…30, and effects that only touch share a lane.
    effects[1].start = 10;
    effects[2].start = 20;
    const TimelineLayout layout(project, 60);
    EXPECT_EQ(layout.rowLanes, (std::vector<std::int64_t>{1}));
    for (const TextEffect& effect : *layout.project.texts[0].effects)
        EXPECT_DOUBLE_EQ(layout.textEffectRect(layout.project.texts[0], effect).y,
                         layout.layerItemRect(TimelineLayout::titleItem(layout.project.texts[0])).y - 24);

    // Two titles of one id (a damaged file) each keep their own lanes.
    TextOverlay twin = title;
    twin.row = 1;
    // These overlap between 5 and 10 and need two lanes, while the first title of the same id
    // keeps one. A lookup by id alone would give both titles the same count.
    twin.effects = std::vector<TextEffect>{effectOf(44, 0, 10), effectOf(45, 5, 10)};
    project.texts.append(twin);
    const TimelineLayout twins(project, 60);
    EXPECT_EQ(twins.rowLanes, (std::vector<std::int64_t>{1, 2}));
    const TextOverlay& second = twins.project.texts[1];
    // The second effect is in the second lane, 2 × 24 pt above its own title's bar.
    EXPECT_DOUBLE_EQ(twins.textEffectRect(second, (*second.effects)[1]).y,
                     twins.layerItemRect(TimelineLayout::titleItem(second)).y - 48);
}

TEST(TimelineLayout, AudioRowUnderAY)
{
    Project project(1920, 1080, 30);
    MediaItem song = audioItem(3, 20);
    project.media.append(song);
    project.audioClips.append(audioClipOf(31, song, 0, 30, 1));
    TimelineLayout layout(project, 60); // rows 0, 1 in use and one empty: 3 rows from y 180
    struct Case {
        double y;
        std::int64_t row;
    };
    // Rows are 36 pt high, so they start at 180, 216 and 252. A y above them gives the first row
    // and a y below them the last, so the result is a row that exists.
    for (Case c : {Case{0, 0}, Case{179, 0}, Case{180, 0}, Case{215.9, 0}, Case{216, 1}, Case{252, 2},
                   Case{1000, 2}})
        EXPECT_EQ(layout.audioRow(c.y), c.row) << "y " << c.y;
}

// A pixel inside and a pixel outside each edge of every kind of item.
TEST(TimelineLayout, HitsAtTheEdgesOfEveryItem)
{
    Project project = twoClipProject();
    MediaItem song = audioItem(3, 20);
    project.media.append(song);
    TextOverlay title = TextOverlay::make(idOf(21), 30, 60, "Hello");
    title.effects = std::vector<TextEffect>{effectOf(41, 0, 30)};
    project.texts.append(title);
    project.effects.append(effectLayerOf(51, 100, 30, 0));
    project.overlays.append(overlayOf(61, project.media[0], 150, 30, 0));
    project.audioClips.append(audioClipOf(31, song, 0, 90, 0));
    // The title's text effect adds a 24 pt lane, which moves the clip row from 72 to 96 and shifts
    // everything under it by as much.
    TimelineLayout layout(project, 60); // 2 pt a frame; row 0 has one lane: clip row at 96

    // Title: 30…90 → x 76…196, y 61…83. Its effect: 30…60 → x 76…136, y 37…59.
    // Effect layer 100…130 → x 216…276; overlay 150…180 → x 316…376.
    // Clips: A 0…55 → x 16…126, B 55…140 → x 126…296, y 96…168.
    // Transition box x 112…140 (hit 108…144), y 174…196 (hit 172…198).
    // Audio row 0 at y 204: clip 0…90 → x 16…196, box y 205…239 (hit 203…241).
    struct Case {
        Point point;
        Hit hit;
    };
    // Left and top edges belong to an item, right and bottom edges do not, so x 126 is already
    // clip 1. Items therefore answer across the gaps that are left free in drawing. Transitions
    // and audio answer a little beyond their boxes. At x 17 the fade handle wins at y 214, close
    // to the fade point, and the start handle at y 230, further down.
    const Case cases[] = {
        {{300, 27.9}, Hit::of(Kind::ruler)},
        {{100, 27.9}, Hit::of(Kind::ruler)},
        // text effect
        {{76, 40}, Hit::atID(Kind::textEffectStart, idOf(41))},
        {{75.9, 40}, Hit::of(Kind::empty)},
        {{135.9, 40}, Hit::atID(Kind::textEffectEnd, idOf(41))},
        {{136, 40}, Hit::of(Kind::empty)},
        {{100, 37}, Hit::atID(Kind::textEffectBody, idOf(41))},
        {{100, 36.9}, Hit::of(Kind::empty)},
        {{100, 58.9}, Hit::atID(Kind::textEffectBody, idOf(41))},
        {{100, 59}, Hit::of(Kind::empty)},
        // title
        {{76, 70}, Hit::atLayer(Kind::layerStart, LayerID::text(idOf(21)))},
        {{75.9, 70}, Hit::of(Kind::empty)},
        {{195.9, 70}, Hit::atLayer(Kind::layerEnd, LayerID::text(idOf(21)))},
        {{196, 70}, Hit::of(Kind::empty)},
        {{150, 61}, Hit::atLayer(Kind::layerBody, LayerID::text(idOf(21)))},
        {{150, 60.9}, Hit::of(Kind::empty)},
        {{150, 82.9}, Hit::atLayer(Kind::layerBody, LayerID::text(idOf(21)))},
        {{150, 83}, Hit::of(Kind::empty)},
        // effect layer and overlay
        {{216, 70}, Hit::atLayer(Kind::layerStart, LayerID::effect(idOf(51)))},
        {{215.9, 70}, Hit::of(Kind::empty)},
        {{246, 70}, Hit::atLayer(Kind::layerBody, LayerID::effect(idOf(51)))},
        {{375.9, 70}, Hit::atLayer(Kind::layerEnd, LayerID::overlay(idOf(61)))},
        {{376, 70}, Hit::of(Kind::empty)},
        // clips
        {{16, 100}, Hit::atIndex(Kind::clipStart, 0)},
        {{15.9, 100}, Hit::of(Kind::empty)},
        {{70, 96}, Hit::atIndex(Kind::clipBody, 0)},
        {{70, 95.9}, Hit::of(Kind::empty)},
        {{70, 167.9}, Hit::atIndex(Kind::clipBody, 0)},
        {{70, 168}, Hit::of(Kind::empty)},
        {{125.9, 100}, Hit::atIndex(Kind::clipEnd, 0)},
        {{126, 100}, Hit::atIndex(Kind::clipStart, 1)},
        {{200, 100}, Hit::atIndex(Kind::clipBody, 1)},
        {{295.9, 100}, Hit::atIndex(Kind::clipEnd, 1)},
        {{296, 100}, Hit::of(Kind::empty)},
        // transition
        {{108, 180}, Hit::atIndex(Kind::transitionStart, 0)},
        {{107.9, 180}, Hit::of(Kind::empty)},
        {{126, 180}, Hit::atIndex(Kind::transition, 0)},
        {{143.9, 180}, Hit::atIndex(Kind::transitionEnd, 0)},
        {{144, 180}, Hit::of(Kind::empty)},
        {{126, 172}, Hit::atIndex(Kind::transition, 0)},
        {{126, 171.9}, Hit::of(Kind::empty)},
        {{126, 197.9}, Hit::atIndex(Kind::transition, 0)},
        {{126, 198}, Hit::of(Kind::empty)},
        // audio: fade points at (22.5, 211.5) and (188.5, 211.5)
        {{17, 230}, Hit::atID(Kind::audioStart, idOf(31))},
        {{17, 214}, Hit::atID(Kind::audioFadeIn, idOf(31))},
        {{15.9, 230}, Hit::of(Kind::empty)},
        {{100, 203}, Hit::atID(Kind::audioBody, idOf(31))},
        {{100, 202.9}, Hit::of(Kind::empty)},
        {{100, 240.9}, Hit::atID(Kind::audioBody, idOf(31))},
        {{100, 241}, Hit::of(Kind::empty)},
        {{190, 212}, Hit::atID(Kind::audioFadeOut, idOf(31))},
        {{195.9, 230}, Hit::atID(Kind::audioEnd, idOf(31))},
        {{196, 230}, Hit::of(Kind::empty)},
    };
    for (const Case& c : cases) {
        Hit hit = layout.hit(c.point);
        // Prints the kind as a number because the cases share one loop and a failure would
        // otherwise not tell which point it was.
        EXPECT_EQ(hit, c.hit) << "at (" << c.point.x << ", " << c.point.y << "): kind " << int(hit.kind);
    }
}

// Covers two conflicts over the same points: two layers that meet at one x, and a clip too narrow
// for handles of the usual width.
TEST(TimelineLayout, HandlesOfANarrowClipAndTouchingLayers)
{
    Project project(1920, 1080, 30);
    MediaItem media = videoItem(1, 10);
    project.media.append(media);
    project.clips.append(clipOf(11, media, 150));
    project.texts.append(TextOverlay::make(idOf(21), 0, 100, "first"));
    project.effects.append(effectLayerOf(51, 100, 50, 0));
    TimelineLayout layout(project, 60);
    // The title ends and the effect layer starts at frame 100 (x 216): the
    // later of the two in layer order wins there.
    EXPECT_EQ(layout.hit({216, 40}), Hit::atLayer(Kind::layerStart, LayerID::effect(idOf(51))));

    // A clip 9 pt wide: handles of 3 pt.
    Project narrow(1920, 1080, 30);
    narrow.media.append(media);
    narrow.clips.append(clipOf(11, media, 10));
    narrow.clips.append(clipOf(12, media, 10));
    TimelineLayout tight(narrow, 30); // 1 pt a frame; clip 1 spans x 26…36, box 9 pt plus widening
    Rect box = tight.clipRect(tight.placements[1]);
    // Ten frames at 1 pt, less 1 pt at each end.
    EXPECT_DOUBLE_EQ(box.width, 8);
    // widened to x(10)…x(20) = 26…36, 10 pt: handles 3.33 pt
    EXPECT_EQ(tight.hit({29.2, 100}).kind, Kind::clipStart);
    EXPECT_EQ(tight.hit({30, 100}).kind, Kind::clipBody);
    // The handles take a third of the 10 pt each, which leaves 29.33…32.67 for the body. The three
    // points fall on the start, the body and the end.
    EXPECT_EQ(tight.hit({32.8, 100}).kind, Kind::clipEnd);
}

// A hit on a handle selects the same item as a hit on its body.
TEST(TimelineLayout, HitToSelectionAndRubberBand)
{
    Project project = twoClipProject();
    MediaItem song = audioItem(3, 20);
    project.media.append(song);
    project.texts.append(TextOverlay::make(idOf(21), 30, 60, "Hello"));
    project.audioClips.append(audioClipOf(31, song, 0, 90, 0));
    TimelineLayout layout(project, 60);

    // A transition has no index of its own: index 0 is the clip before it, whose id the selection
    // carries.
    EXPECT_EQ(layout.selection(Hit::atIndex(Kind::transitionEnd, 0)), Selection::transition(idOf(11)));
    EXPECT_EQ(layout.selection(Hit::atIndex(Kind::clipBody, 1)), Selection::clip(idOf(12)));
    // An index past the last clip gives no selection instead of reading beyond the list.
    EXPECT_EQ(layout.selection(Hit::atIndex(Kind::clipBody, 7)), std::nullopt);
    // No overlay 5 is in the project: the id is taken from the hit as it is, without a lookup.
    EXPECT_EQ(layout.selection(Hit::atLayer(Kind::layerEnd, LayerID::overlay(idOf(5)))), Selection::overlay(idOf(5)));
    EXPECT_EQ(layout.selection(Hit::atID(Kind::audioFadeOut, idOf(31))), Selection::audio(idOf(31)));
    EXPECT_EQ(layout.selection(Hit::of(Kind::ruler)), std::nullopt);

    // A band over the right half of the clip row and the transition row.
    EXPECT_EQ(layout.selections({200, 100, 50, 60}),
              (SelectionSet{Selection::clip(idOf(12))}));
    // The band covers x 100…130 and y 100…160. Touching is enough: it reaches the end of A, the
    // start of B and the top of the transition box, none of them whole.
    EXPECT_EQ(layout.selections({100, 100, 30, 60}),
              (SelectionSet{Selection::clip(idOf(11)), Selection::clip(idOf(12)), Selection::transition(idOf(11))}));
    // Two clips, the transition, the title and the audio clip.
    EXPECT_EQ(layout.selections({0, 30, 1000, 300}).size(), 5u);
    // Starts at x 400, to the right of everything: the last item, clip B, ends at x 296.
    EXPECT_TRUE(layout.selections({400, 30, 100, 300}).empty());
}

TEST(TimelineLayout, RulerTicksAndGrid)
{
    struct Case {
        std::int64_t fps;
        double pps;
        TimelineLayout::RulerTicks ticks;
    };
    // The first number is the wide step in frames, the first candidate that takes at least 80 pt.
    // At 30 fps and 60 points a second, 30 frames are only 60 pt, so it is 60 frames, 120 pt. At
    // 600 points a second 5 frames already make 100 pt.
    const Case cases[] = {
        {30, 60, {60, 30, 5}},
        {30, 4, {900, 450, 60}},
        {30, 600, {5, std::nullopt, 1}},
        {25, 60, {50, 25, 5}},
        {1, 60, {2, std::nullopt, 1}},
        {1, 0.02, {3600, 1800, 600}}, // nothing reaches 80 pt: the last candidate
    };
    for (const Case& c : cases) {
        TimelineLayout layout(Project(1920, 1080, c.fps), c.pps);
        EXPECT_EQ(layout.rulerTicks(), c.ticks) << c.fps << " fps at " << c.pps;
    }

    struct GridCase {
        double pps;
        std::int64_t frame, grid;
    };
    // The grid is finer than the wide step where the ruler has a middle step: 30 frames at zoom
    // 60, but 5 at zoom 600, which has none. The nearest grid frame wins, and the half goes up: 45
    // becomes 60, and 8 becomes 10.
    for (GridCase c : {GridCase{60, 44, 30}, GridCase{60, 45, 60}, GridCase{60, 0, 0}, GridCase{600, 7, 5},
                       GridCase{600, 8, 10}, GridCase{600, 12, 10}}) {
        TimelineLayout layout(Project(1920, 1080, 30), c.pps);
        EXPECT_EQ(layout.gridFrame(c.frame), c.grid) << c.frame << " at " << c.pps;
    }
}

// The arguments name what is being dragged, in order a layer, an audio clip and a text effect.
// Without leaving it out, an item would snap to its own old edges and stick there.
TEST(TimelineLayout, SnapFramesLeaveOutTheDraggedItem)
{
    Project project = twoClipProject();
    MediaItem song = audioItem(3, 20);
    project.media.append(song);
    TextOverlay title = TextOverlay::make(idOf(21), 30, 60, "Hello");
    title.effects = std::vector<TextEffect>{effectOf(41, 5, 10)};
    project.texts.append(title);
    // Ends at frame 220, after the last clip, and so sets the total length.
    project.audioClips.append(audioClipOf(31, song, 200, 20, 0));
    TimelineLayout layout(project, 60);

    // Sorted because only the set of frames matters here, not their order. Duplicates are kept and
    // counted: 55 appears once as A's end and once as B's start.
    auto sorted = [](std::vector<std::int64_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // 0 and the total (220); clip edges 0, 55, 55, 140; title 30, 90; effect 35, 45; audio 200, 220.
    EXPECT_EQ(sorted(layout.snapFrames(std::nullopt, std::nullopt, std::nullopt)),
              (std::vector<std::int64_t>{0, 0, 30, 35, 45, 55, 55, 90, 140, 200, 220, 220}));
    // A dragged title takes its own text effects out.
    EXPECT_EQ(sorted(layout.snapFrames(LayerID::text(idOf(21)), std::nullopt, std::nullopt)),
              (std::vector<std::int64_t>{0, 0, 55, 55, 140, 200, 220, 220}));
    // A dragged text effect still snaps to its title.
    EXPECT_EQ(sorted(layout.snapFrames(std::nullopt, idOf(31), idOf(41))),
              (std::vector<std::int64_t>{0, 0, 30, 55, 55, 90, 140, 220}));
}

} // namespace
} // namespace timelineLayoutTests
} // namespace ravelmoss
