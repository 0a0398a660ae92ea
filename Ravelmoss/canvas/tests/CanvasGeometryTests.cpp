/*
 * Checks the arithmetic that places a project's canvas, titles, overlays, handles and cursor areas
 * in a view, and that decides what lies under a point. A test typically builds a Project, wraps it
 * in a CanvasState, sets the selection or drag fields there and asks the CanvasGeometry made from
 * it. That geometry is given its own copy of the state, so a test that changes the state must
 * build another geometry before asking again. Title frames come from a stub instead of a text
 * renderer, so the expected coordinates don't depend on fonts. The tests share constants and
 * builder functions but no state that changes.
 */
#include "Ravelmoss/canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace canvasGeometryTests {
namespace {

// A 1920 × 1080 project in a 960 × 540 view: half a point per pixel, the
// canvas filling the view. Every title renders into the same 200 × 100
// pixel rectangle centred on the frame: (430, 245, 100, 50) in the view.
constexpr Rect stubFrame{860, 490, 200, 100};

// The title and the project's size are ignored, so two titles in one project cover each other
// exactly. The stacking test needs that, and no test can move a title by changing its centre; only
// a rotation or a move effect shifts it.
Rect stubTitleFrame(const TextOverlay&, double, double) { return stubFrame; }

// The defaults cover frames 0 to 99, which include the frame 20 that editorState shows. Each call
// draws a new id, so two titles made alike are still told apart by a selection.
TextOverlay makeTitle(std::int64_t start = 0, std::int64_t duration = 100, std::int64_t row = 0)
{
    TextOverlay title = TextOverlay::make(UUID::random(), start, duration, "Hello");
    // Fades are cleared so that opacity plays no part unless a test asks for it, as the one on
    // posed titles does with its own fadeIn.
    title.fadeIn = 0;
    title.fadeOut = 0;
    title.row = row;
    return title;
}

// The end is given in fractions of the project's size. From the centre, 0.5, an endX of 0.75 is a
// quarter of the width to the right: 0.25 × 960 = 240 points in the default view.
TextEffect moveEffect(double endX, double endY, std::int64_t start = 0, std::int64_t duration = 10)
{
    TextEffect effect = TextEffect::make(UUID::random(), TextEffectKind::move, start, duration, 0);
    effect.move = TitleMove{endX, endY, Easing::linear};
    return effect;
}

// The item belongs to no project until a test appends it. An overlay made from it before then
// refers to an id the project can't find, which the aspect test uses on purpose.
MediaItem makeMedia(std::int64_t width, std::int64_t height)
{
    MediaItem media;
    media.id = UUID::random();
    media.kind = MediaKind::image;
    media.pixelWidth = width;
    media.pixelHeight = height;
    return media;
}

// Source start 0, duration 100, start 0: the clip covers frames 0 to 99. The frame's centre and
// width are fractions of the project; its height follows from the aspect of the media.
OverlayClip makeOverlay(const MediaItem& media, OverlayFrame frame, std::int64_t row = 1)
{
    return OverlayClip(UUID::random(), media.id, 0, 100, 0, row, frame);
}

// Frame 20 lies inside the default titles and overlays and after a move of 10 frames from frame 0,
// so an overlay with such a move is shown at its end.
CanvasState editorState(Project project, std::int64_t frame = 20)
{
    CanvasState state;
    state.hasEditor = true;
    state.project = std::move(project);
    state.shownFrame = frame;
    return state;
}

// With the default bounds a 1920 × 1080 project is scaled by 960 / 1920 = 0.5 and leaves no
// margins, so a view coordinate is half the pixel coordinate. Tests with other bounds have to add
// the margin as well.
CanvasGeometry geometry(CanvasState state, Rect bounds = {0, 0, 960, 540})
{
    return CanvasGeometry(std::move(state), bounds, stubTitleFrame);
}

// Compared with a tolerance because scales such as 1000 / 1920 have no exact binary value. A
// failure is reported at these lines, not at the caller, so looped cases need their SCOPED_TRACE
// to be told apart.
void expectRect(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

void expectPoint(Point actual, Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// The smaller of the two ratios of view to project sets the scale, and the space left over is
// split evenly. For 1920 × 1080 in 1000 × 1000 the width decides: the height becomes 1080 × 1000 /
// 1920 = 562.5 and the top margin (1000 − 562.5) / 2 = 218.75.
TEST(CanvasGeometry, CanvasRectFitsTheProjectsShapeInTheView)
{
    struct Case {
        const char* name;
        bool hasEditor;
        std::int64_t width, height;
        Rect bounds;
        Rect canvas;
        double scale;
    };
    // Here the height decides: 1000 / 1920 is the scale, and 886 pixels become about 461.46
    // points.
    const double placeholderWidth = 1000.0 * 886 / 1920;
    // The offset view shows that the bounds' origin is added: x is 10 + (400 − 300) / 2 = 60 while
    // y stays 20. Without an editor the project's shape is ignored and the canvas is the whole
    // bounds at scale 1.
    const Case cases[] = {
        {"landscape in a square", true, 1920, 1080, {0, 0, 1000, 1000}, {0, 218.75, 1000, 562.5}, 1000.0 / 1920},
        {"portrait in a wide view", true, 1080, 1920, {0, 0, 1000, 500}, {359.375, 0, 281.25, 500}, 281.25 / 1080},
        {"square in an offset view", true, 1000, 1000, {10, 20, 400, 300}, {60, 20, 300, 300}, 0.3},
        {"placeholder", true, 886, 1920, {0, 0, 1000, 1000},
         {(1000 - placeholderWidth) / 2, 0, placeholderWidth, 1000}, placeholderWidth / 886},
        {"no editor", false, 1920, 1080, {5, 6, 300, 200}, {5, 6, 300, 200}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasState state;
        state.hasEditor = c.hasEditor;
        state.project = Project(c.width, c.height, 30);
        const CanvasGeometry g = geometry(state, c.bounds);
        expectRect(g.canvasRect(), c.canvas);
        EXPECT_NEAR(g.canvasScale(), c.scale, 1e-12);
    }
}

TEST(CanvasGeometry, ProjectRectanglesMapIntoTheView)
{
    // 1920 × 1080 in 1000 × 1000: the canvas starts 218.75 down, 1000/1920 points a pixel.
    const CanvasGeometry g = geometry(editorState(Project(1920, 1080, 30)), {0, 0, 1000, 1000});
    const double s = 1000.0 / 1920;
    // The project's centre (960, 540) lands on the view's centre: 960 × s = 500 and 218.75 + 540 ×
    // s = 500. Sizes are scaled but get no margin: 192 × 108 pixels become 100 × 56.25 points.
    expectRect(g.viewRect({960, 540, 192, 108}), {960 * s, 218.75 + 540 * s, 192 * s, 108 * s});

    // A default state has no editor. The title's frame is then empty even though the stub would
    // have answered with a rectangle.
    const CanvasGeometry none = geometry(CanvasState{}, {0, 0, 1000, 1000});
    expectRect(none.titleFrame(makeTitle()), {});
    EXPECT_TRUE(none.visibleTitles().empty());
}

TEST(CanvasGeometry, TitlesAndOverlaysAreVisibleFromStartUntilBeforeTheirEnd)
{
    Project project;
    const MediaItem media = makeMedia(1920, 1080);
    project.media.append(media);
    project.texts.append(makeTitle(10, 10)); // 10 … 19
    project.overlays.append(OverlayClip(UUID::random(), media.id, 0, 10, 10, 1, OverlayFrame::full()));
    // The end is start plus duration and is not part of the item: 10 + 10 = 20 is the first frame
    // without it, and 19 the last with it.
    for (auto [frame, visible] : {std::pair{9, false}, {10, true}, {19, true}, {20, false}}) {
        SCOPED_TRACE(frame);
        const CanvasGeometry g = geometry(editorState(project, frame));
        EXPECT_EQ(g.visibleTitles().size(), visible ? 1u : 0u);
        EXPECT_EQ(g.visibleOverlays().size(), visible ? 1u : 0u);
    }
}

TEST(CanvasGeometry, HandlesFollowTheTitlesRotationAndAnswerWithinNinePoints)
{
    Project project;
    TextOverlay title = makeTitle();
    project.texts.append(title);
    CanvasState state = editorState(project);
    // Selected by id, so the selection still holds after the title is replaced by its turned copy
    // below.
    state.selection = {Selection::text(title.id)};

    {
        const CanvasGeometry g = geometry(state);
        expectRect(g.titleFrame(title), {430, 245, 100, 50});
        const auto handles = g.titleHandles(title);
        // The order is top-left, top-right, bottom-left, bottom-right, then the knob, 24 points
        // above the middle of the top edge: 245 − 24 = 221.
        const Point expected[] = {{430, 245}, {530, 245}, {430, 295}, {530, 295}, {480, 221}};
        for (int i = 0; i < 5; ++i) expectPoint(handles[i].center, expected[i]);
        EXPECT_TRUE(std::holds_alternative<TitleKnob>(handles[4].handle));
    }

    // Turned a quarter clockwise about (480, 270): the top edge's middle
    // comes to (505, 270) and the knob 24 points further right.
    title.rotation = 90;
    // The project and the state each hold copies, so the turned title has to be written into the
    // project and the project into the state before a new geometry can see it.
    project.texts.editAt(0) = title;
    state.project = project;
    const CanvasGeometry g = geometry(state);
    const auto handles = g.titleHandles(title);
    // With y pointing down, a clockwise quarter turn takes an offset (dx, dy) from the centre to
    // (−dy, dx). The top-left corner's (−50, −25) becomes (25, −50), which is (505, 220); the
    // knob's (0, −49) becomes (49, 0), which is (529, 270).
    expectPoint(handles[0].center, {505, 220});
    expectPoint(handles[4].center, {529, 270});

    const auto at = [&](Point p) { return g.titleHandleAt(p); };
    // The reach includes its limit: 538 is exactly 9 points from the knob at 529 and answers,
    // 538.01 does not.
    EXPECT_TRUE(at({538, 270}) && std::holds_alternative<TitleKnob>(*at({538, 270})));
    EXPECT_FALSE(at({538.01, 270}));
    ASSERT_TRUE(at({505, 211}));
    // A corner keeps the identity it has on the upright title. This one now lies at the upper
    // right of the turned shape but is still the first handle, and dragging depends on knowing
    // which corner was taken.
    EXPECT_EQ(std::get<TitleCorner>(*at({505, 211})), (TitleCorner{true, true}));
    EXPECT_FALSE(at({505, 210.99}));

    // The body is hit in its turned shape, not its upright one.
    EXPECT_EQ(g.itemAt({480, 310}), Selection::text(title.id));
    EXPECT_EQ(g.itemAt({520, 270}), std::nullopt);
}

TEST(CanvasGeometry, OnlyOneSelectedTitleCarriesHandles)
{
    Project project;
    TextOverlay title = makeTitle();
    const TextEffect withMove = moveEffect(0.75, 0.5);
    const TextEffect withoutMove = TextEffect::make(UUID::random(), TextEffectKind::pop, 0, 10, 0);
    title.effects = std::vector{withMove, withoutMove};
    const TextOverlay other = makeTitle();
    project.texts.append(title);
    project.texts.append(other);

    struct Case {
        const char* name;
        SelectionSet selection;
        std::optional<UUID> editing;
        bool hasHandles;
    };
    // A selected effect stands for its title only if it carries a move. Two selected titles, or a
    // title being typed into, give no handles at all.
    const Case cases[] = {
        {"the title", {Selection::text(title.id)}, std::nullopt, true},
        {"its move", {Selection::textEffect(withMove.id)}, std::nullopt, true},
        {"an effect without a move", {Selection::textEffect(withoutMove.id)}, std::nullopt, false},
        {"two titles", {Selection::text(title.id), Selection::text(other.id)}, std::nullopt, false},
        {"being edited in place", {Selection::text(title.id)}, title.id, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasState state = editorState(project);
        state.selection = c.selection;
        state.editingID = c.editing;
        const CanvasGeometry g = geometry(state);
        EXPECT_EQ(g.handleTitle().has_value(), c.hasHandles);
        // titleHandles gives positions whatever is selected, so its first corner can be probed in
        // every case; titleHandleAt is the one that must respect the selection.
        EXPECT_EQ(g.titleHandleAt(g.titleHandles(title)[0].center).has_value(), c.hasHandles);
    }
}

TEST(CanvasGeometry, ASelectedMovePosesTheTitleAtTheEndBeingEdited)
{
    Project project;
    TextOverlay title = makeTitle();
    const TextEffect move = moveEffect(0.75, 0.5, 10, 10);
    title.effects = std::vector{move};
    project.texts.append(title);

    // Shown frame 15 is halfway along the move; the pose ignores that.
    CanvasState state = editorState(project, 15);
    state.selection = {Selection::textEffect(move.id)};
    // Editing the start leaves the title at its own place; editing the end shifts it by (0.75 −
    // 0.5) × 960 = 240 points.
    for (auto [editsEnd, dx] : {std::pair{false, 0.0}, {true, 240.0}}) {
        SCOPED_TRACE(editsEnd);
        state.cropEditsEnd = editsEnd;
        const CanvasGeometry g = geometry(state);
        expectPoint(g.titleHandles(title)[0].center, {430 + dx, 245});
        // The ghost sits at the other end; the shown title covers its own place.
        const Point ghost{editsEnd ? 480.0 : 720.0, 270};
        // The ghost's centre is 480 when the end is edited and 720 when the start is. The frames
        // there are 100 wide, 430 to 530 and 670 to 770, so they don't overlap and each point
        // belongs to one end.
        EXPECT_TRUE(g.isOverOtherMoveEnd(ghost));
        EXPECT_FALSE(g.isOverOtherMoveEnd({480 + dx, 270}));
        // The second argument picks the move's end when true and its start when false, so negating
        // editsEnd asks for the ghost's pose. The upright left edge, 430, goes to 670 or stays at
        // 430.
        expectPoint(g.titleTransform(title, !editsEnd).apply(Point{430, 245}), {ghost.x - 50, 245});
    }
}

TEST(CanvasGeometry, APosedTitleIsDrawnByTheCanvasOnlyWhilePaused)
{
    Project project;
    TextOverlay title = makeTitle(30, 100);
    title.fadeIn = 10; // not fully opaque at its first frame
    // An effect's start counts from its title's start, so this move begins at project frame 30.
    const TextEffect move = moveEffect(0.75, 0.5, 0, 10);
    title.effects = std::vector{move};
    project.texts.append(title);

    CanvasState state = editorState(project, 30);
    state.selection = {Selection::textEffect(move.id)};
    EXPECT_EQ(geometry(state).posedTitleID(), title.id);
    state.paused = false;
    EXPECT_EQ(geometry(state).posedTitleID(), std::nullopt);
    // Paused again so that the frame is the one thing that differs from the first check.
    state.paused = true;
    state.shownFrame = 31; // not the move's start
    EXPECT_EQ(geometry(state).posedTitleID(), std::nullopt);
}

TEST(CanvasGeometry, OverlayAspectComesFromItsMediaAndCrop)
{
    struct Case {
        const char* name;
        std::int64_t pixelWidth, pixelHeight;
        bool inProject;
        std::optional<CropRect> crop;
        double aspect;
    };
    const Case cases[] = {
        {"media", 1000, 500, true, std::nullopt, 2.0},
        {"no picture height", 1000, 0, true, std::nullopt, 16.0 / 9},
        {"missing media", 1000, 500, false, std::nullopt, 16.0 / 9},
        {"half-width crop", 1000, 500, true, CropRect{0, 0, 0.5, 1}, 1.0},
        {"zero-height crop", 1000, 500, true, CropRect{0, 0, 0.5, 0}, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        const MediaItem media = makeMedia(c.pixelWidth, c.pixelHeight);
        if (c.inProject) project.media.append(media);
        OverlayClip overlay = makeOverlay(media, OverlayFrame::full());
        overlay.crop = c.crop;
        EXPECT_NEAR(geometry(editorState(project)).overlayAspect(overlay), c.aspect, 1e-12);
    }
}

// A corner's square reaches 8 points either way, including its minimum edges but not its maximum
// ones. Around (360, 202.5) that is x from 352 up to but not including 368, and y from 194.5 up to
// 210.5.
TEST(CanvasGeometry, OverlayCornersAreSixteenPointSquaresWithOpenMaximumEdges)
{
    Project project;
    const MediaItem media = makeMedia(1920, 1080);
    project.media.append(media);
    // A width of 0.25 is 480 of 1920 pixels; at 16:9 the height is 270.
    const OverlayClip overlay = makeOverlay(media, {0.5, 0.5, 0.25});
    project.overlays.append(overlay);
    CanvasState state = editorState(project);
    state.selection = {Selection::overlay(overlay.id)};
    const CanvasGeometry g = geometry(state);

    // 480 × 270 pixels centred: (360, 202.5, 240, 135) in the view.
    const Rect r = g.overlayRect(overlay, overlay.frame);
    expectRect(r, {360, 202.5, 240, 135});
    struct Case {
        Point p;
        std::optional<OverlayCorner> corner;
    };
    const Case cases[] = {
        {{352, 194.5}, OverlayCorner{true, true}},
        {{367.99, 210.49}, OverlayCorner{true, true}},
        {{368, 202.5}, std::nullopt},
        {{600, 202.5}, OverlayCorner{true, false}},
        {{360, 337.5}, OverlayCorner{false, true}},
        {{607.99, 345.49}, OverlayCorner{false, false}},
        {{608, 337.5}, std::nullopt},
        {{480, 270}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p.x << ", " << c.p.y);
        EXPECT_EQ(g.overlayCornerAt(c.p), c.corner);
    }
    // The same point that hit a corner above answers nothing once the overlay is no longer
    // selected.
    state.selection = {};
    EXPECT_EQ(geometry(state).overlayCornerAt({352, 194.5}), std::nullopt);
}

// Each step adds a stronger source without removing the weaker ones, so the order of the
// assignments proves the precedence: drag, then lingering frame, then the move's end if it is
// being edited, then the overlay's own frame.
TEST(CanvasGeometry, TheOverlayOutlineFollowsDragThenLingeringThenTheEditedEnd)
{
    Project project;
    const MediaItem media = makeMedia(1920, 1080);
    project.media.append(media);
    OverlayClip overlay = makeOverlay(media, {0.5, 0.5, 0.5});
    overlay.move = OverlayMove{{0.5, 0.5, 0.25}, 0, 50};
    project.overlays.append(overlay);

    const OverlayFrame dragged{0.2, 0.2, 0.3}, lingering{0.7, 0.7, 0.4};
    CanvasState state = editorState(project);
    EXPECT_EQ(geometry(state).shownOverlayFrame(overlay), overlay.frame);
    state.cropEditsEnd = true;
    EXPECT_EQ(geometry(state).shownOverlayFrame(overlay), overlay.move->end);
    state.lingeringOverlay = CanvasState::OverlayFrameOf{overlay.id, lingering};
    EXPECT_EQ(geometry(state).shownOverlayFrame(overlay), lingering);
    state.draggedOverlay = CanvasState::OverlayFrameOf{overlay.id, dragged};
    EXPECT_EQ(geometry(state).shownOverlayFrame(overlay), dragged);
    // A drag of some other overlay must not move this outline; the lingering frame, which does
    // carry this id, shows again.
    state.draggedOverlay = CanvasState::OverlayFrameOf{UUID::random(), dragged};
    EXPECT_EQ(geometry(state).shownOverlayFrame(overlay), lingering);
}

// The narrow end lies wholly inside the wide start. If the wide one took clicks in the shared
// area, the narrow one could never be picked, whichever of them is the ghost.
TEST(CanvasGeometry, TheSmallerOfTwoOverlappingMoveEndsTakesTheClick)
{
    Project project;
    const MediaItem media = makeMedia(1920, 1080);
    project.media.append(media);
    OverlayClip overlay = makeOverlay(media, {0.5, 0.5, 0.5}); // (240, 135, 480, 270) in the view
    overlay.move = OverlayMove{{0.5, 0.5, 0.25}, 0, 50};      // (360, 202.5, 240, 135)
    project.overlays.append(overlay);
    CanvasState state = editorState(project);
    state.selection = {Selection::overlay(overlay.id)};

    // The centre is inside both rectangles; (250, 140) is inside the wide one, which starts at
    // (240, 135), but left of the narrow one's 360; (100, 100) is in neither.
    const Point centre{480, 270}, wideOnly{250, 140}, outside{100, 100};
    state.cropEditsEnd = false; // the wide start shown, the narrow end is the ghost
    EXPECT_TRUE(geometry(state).isOverOtherMoveEnd(centre));
    EXPECT_FALSE(geometry(state).isOverOtherMoveEnd(wideOnly));
    state.cropEditsEnd = true; // the narrow end shown, the wide start is the ghost
    EXPECT_FALSE(geometry(state).isOverOtherMoveEnd(centre));
    EXPECT_TRUE(geometry(state).isOverOtherMoveEnd(wideOnly));
    EXPECT_FALSE(geometry(state).isOverOtherMoveEnd(outside));
    ASSERT_TRUE(geometry(state).otherMoveEndRect(overlay));
    expectRect(*geometry(state).otherMoveEndRect(overlay), {240, 135, 480, 270});
}

TEST(CanvasGeometry, CursorRectanglesCoverOverlaysTheOtherMoveEndAndTheCorners)
{
    Project project;
    const MediaItem media = makeMedia(1920, 1080);
    project.media.append(media);
    // Listed higher row first; the rectangles go lowest row first.
    const OverlayClip high = makeOverlay(media, {0.25, 0.25, 0.25}, 2); // (120, 67.5, 240, 135)
    OverlayClip low = makeOverlay(media, {0.5, 0.5, 0.5}, 1);         // (240, 135, 480, 270)
    low.move = OverlayMove{{0.75, 0.75, 0.25}, 0, 10};                 // end (600, 337.5, 240, 135)
    project.overlays.append(high);
    project.overlays.append(low);
    // At frame 20 the move is over: the low overlay is shown at its end.
    CanvasState state = editorState(project, 20);

    // Nothing selected: an open hand over each overlay where it is shown.
    auto rects = geometry(state).cursorRects();
    ASSERT_EQ(rects.size(), 2u);
    expectRect(rects[0].rect, {600, 337.5, 240, 135});
    expectRect(rects[1].rect, {120, 67.5, 240, 135});
    EXPECT_FALSE(rects[0].corner || rects[1].corner);
    ASSERT_TRUE(geometry(state).cursorRectAt({200, 100}));
    EXPECT_FALSE(geometry(state).cursorRectAt({400, 300})) << "where the moved overlay was";

    // Selected with its start edited: the end gets an open hand too, then
    // the four corners of the start, which is what the canvas shows.
    state.selection = {Selection::overlay(low.id)};
    rects = geometry(state).cursorRects();
    // Two overlays, the other end of the selected one's move, and four corners. Later rectangles
    // lie over earlier ones, so the corners have to come last to be found.
    ASSERT_EQ(rects.size(), 7u);
    expectRect(rects[2].rect, {600, 337.5, 240, 135});
    EXPECT_FALSE(rects[2].corner);
    const OverlayCorner corners[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    const Point centres[] = {{240, 135}, {720, 135}, {240, 405}, {720, 405}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(rects[3 + i].corner);
        EXPECT_EQ(*rects[3 + i].corner, corners[i]);
        expectRect(rects[3 + i].rect, {centres[i].x - 8, centres[i].y - 8, 16, 16});
    }
    // A corner lies over the end's open hand: the corner answers.
    const auto atCorner = geometry(state).cursorRectAt({719, 404});
    ASSERT_TRUE(atCorner && atCorner->corner);
    EXPECT_EQ(*atCorner->corner, (OverlayCorner{false, false}));

    // Editing the end swaps the roles: the open hand goes to the start.
    state.cropEditsEnd = true;
    rects = geometry(state).cursorRects();
    ASSERT_EQ(rects.size(), 7u);
    expectRect(rects[2].rect, {240, 135, 480, 270});
    // The corners move along with the edited end: its top-left is (600, 337.5), less 8 each way.
    expectRect(rects[3].rect, {592, 329.5, 16, 16});

    // Without an editor there are none.
    EXPECT_TRUE(geometry(CanvasState{}).cursorRects().empty());
}

// All items cover the probed point, so the order alone decides. The row counts first; in one row a
// title beats an overlay, the later of two titles wins, and so does the earlier of two overlays.
TEST(CanvasGeometry, ItemAtPrefersHigherRowsThenLaterTitlesAndEarlierOverlays)
{
    const MediaItem media = makeMedia(1920, 1080);
    const auto titleAt = [](std::int64_t row) { return makeTitle(0, 100, row); };
    const auto overlayAt = [&](std::int64_t row) { return makeOverlay(media, OverlayFrame::full(), row); };
    const Point p{480, 270};

    struct Case {
        const char* name;
        std::vector<TextOverlay> titles;
        std::vector<OverlayClip> overlays;
        // Which item wins: a title (true) or an overlay, by index.
        bool titleWins;
        // Counts in the order the items are appended to the project, within the list that
        // titleWins picks.
        std::size_t index;
    };
    const std::vector<Case> cases = {
        {"overlay above title", {titleAt(1)}, {overlayAt(2)}, false, 0},
        {"same row", {titleAt(1)}, {overlayAt(1)}, true, 0},
        {"two titles", {titleAt(1), titleAt(1)}, {}, true, 1},
        {"two overlays", {}, {overlayAt(1), overlayAt(1)}, false, 0},
        {"higher title first", {titleAt(3), titleAt(1)}, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        project.media.append(media);
        for (const auto& t : c.titles) project.texts.append(t);
        for (const auto& o : c.overlays) project.overlays.append(o);
        const auto expected =
            c.titleWins ? Selection::text(c.titles[c.index].id) : Selection::overlay(c.overlays[c.index].id);
        EXPECT_EQ(geometry(editorState(project)).itemAt(p), expected);
    }
    EXPECT_EQ(geometry(CanvasState{}).itemAt(p), std::nullopt);
}

// The overlay is 240 points wide, first centred at 0.25 × 960 = 240 and after the move at 720. The
// two places don't overlap, so the old centre must answer nothing. Nothing is selected here, so
// the hit depends on the shown frame and not on an edited end.
TEST(CanvasGeometry, AnOverlayIsHitWhereItsMoveHasItAtTheShownFrame)
{
    Project project;
    const MediaItem media = makeMedia(1920, 1080);
    project.media.append(media);
    OverlayClip overlay = makeOverlay(media, {0.25, 0.5, 0.25});
    overlay.move = OverlayMove{{0.75, 0.5, 0.25}, 0, 10};
    project.overlays.append(overlay);
    // After the move the overlay sits at three quarters across: x 600 … 840.
    CanvasState state = editorState(project, 50);
    EXPECT_EQ(geometry(state).itemAt({720, 270}), Selection::overlay(overlay.id));
    EXPECT_EQ(geometry(state).itemAt({240, 270}), std::nullopt);
}

} // namespace
} // namespace canvasGeometryTests
} // namespace ravelmoss
