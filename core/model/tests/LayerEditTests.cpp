/*
 * Runs the layer edits of Project (add, split, duplicate, move, trim, remove) and checks the rows,
 * times and fields they leave. Most tests build a project with withLayers, whose entries read
 * kind, id number, start, duration and row, with all times in frames. Table tests edit a fresh
 * copy for each case, so no case sees the result of another. An edit that is refused must leave
 * the project equal to its earlier copy. Rows are shared by titles, effect layers and overlays, so
 * editing one kind can renumber the others.
 */
#include "core/model/Project.h"

#include "LayerFixtures.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace layerEditTests {
namespace {

using namespace fixtures;

// Built from a video item, so only the kind and the length differ. The zero length matters:
// addOverlay has no source length to go by and must pick one itself.
MediaItem still(int n)
{
    MediaItem item = video(n);
    item.kind = MediaKind::image;
    item.duration = 0;
    return item;
}

// Keeps the video item's length, so when addOverlay refuses it, the kind is the reason and not an
// empty duration.
MediaItem sound(int n)
{
    MediaItem item = video(n);
    item.kind = MediaKind::audio;
    return item;
}

// The start counts from the title's first frame, not from the timeline's: in a title at 100, an
// effect starting at 10 runs from timeline frame 110.
TextEffect effectAt(int n, std::int64_t start, std::int64_t duration)
{
    return TextEffect::make(id(n), TextEffectKind::pop, start, duration, 0);
}

TEST(LayerEdits, NewOverlaySitsInTheCornerKeepingItsAspect)
{
    struct Case {
        std::int64_t width, height;
        double centerX, centerY, frameWidth;
    };
    // Both cases leave 43.2 pixels, 4% of the shorter side, to the far edge on each axis. In
    // 1920x1080 the centre plus half the width is 0.8025 + 0.175 = 0.9775, and 0.0225 of 1920 is
    // 43.2. In 1080x1920 a 16:9 picture 378 pixels wide is 212.625 high, or 0.1107 of the
    // project's height, so its centre lies at 0.9775 - 0.0554 = 0.9221.
    const Case cases[] = {
        {1920, 1080, 0.8025, 0.785, 0.35},
        {1080, 1920, 0.785, 0.92212890625, 0.35},
    };
    for (const Case& c : cases) {
        Project project(c.width, c.height, 30);
        const auto overlay = project.addOverlay(video(1), 0);
        ASSERT_TRUE(overlay);
        EXPECT_NEAR(overlay->frame.centerX, c.centerX, 1e-12) << c.width << "x" << c.height;
        EXPECT_NEAR(overlay->frame.centerY, c.centerY, 1e-12) << c.width << "x" << c.height;
        EXPECT_NEAR(overlay->frame.width, c.frameWidth, 1e-12) << c.width << "x" << c.height;
    }
}

TEST(LayerEdits, NewOverlayLengthStartAndFields)
{
    Project project = withLayers({});
    const auto picture = project.addOverlay(still(2), -40);
    ASSERT_TRUE(picture);
    // A still gets 90 frames, three seconds at this project's 30 frames a second, and the negative
    // start is raised to 0.
    EXPECT_EQ(picture->duration, 90);
    EXPECT_EQ(picture->start, 0);
    EXPECT_EQ(picture->mediaID, id(2));
    EXPECT_EQ(picture->sourceStart, 0);
    EXPECT_EQ(picture->opacity, 1.0);
    EXPECT_EQ(picture->volume, 1.0);
    EXPECT_FALSE(picture->muted || picture->move || picture->crop || picture->corners || picture->border);
    EXPECT_EQ(project.overlays.back(), *picture);

    // Source seconds become frames, with at least one: 0.01 s is 0.3 of a frame and gives 1, while
    // 2 s gives 60.
    EXPECT_EQ(project.addOverlay(video(3, 0.01), 500)->duration, 1);
    EXPECT_EQ(project.addOverlay(video(4, 2), 500)->duration, 60);

    const Project before = project;
    EXPECT_FALSE(project.addOverlay(sound(5), 0));
    EXPECT_EQ(project, before);
}

TEST(LayerEdits, NewOverlayRowAndConnection)
{
    // A free requested row is taken however high; the renumbering closes the gap.
    Project project = withLayers({{E, 1, 0, 300, 0}, {T, 2, 0, 300, 1}});
    auto overlay = project.addOverlay(video(1), 10, 7);
    EXPECT_EQ(overlay->row, 2);

    // A taken row is ignored: the overlay goes just above the effect layers
    // and overlays playing then, on a row opened for it.
    project = withLayers({{E, 1, 0, 300, 0}, {T, 2, 0, 300, 1}});
    // Only the effect layer on row 0 counts as lying under the new overlay. The title on row 1
    // doesn't, so it is pushed up to row 2 instead of the overlay going above it.
    overlay = project.addOverlay(video(1), 10, 1);
    EXPECT_EQ(overlay->row, 1);
    EXPECT_EQ(rowOf(project, T, 2), 2);

    // Over a clip it is connected to that clip.
    project = withLayers({});
    // The clip begins at timeline frame 0, so an overlay starting at 40 is tied to it with an
    // offset of 40.
    project.clips = {Clip(id(10), id(1), 0, 100)};
    overlay = project.addOverlay(video(1), 40);
    EXPECT_EQ(overlay->connection, (ClipConnection{id(10), 40}));
}

TEST(LayerEdits, AddingTitlesAndEffectLayers)
{
    // A title goes above the effect layer it plays over; nothing is renumbered.
    Project project = withLayers({{E, 1, 0, 100, 0}, {T, 2, 500, 10, 3}});
    project.addTitle(TextOverlay::make(id(3), 10, 20, "Hello"));
    EXPECT_EQ(rowOf(project, T, 3), 1);
    // Row 2 stays empty here. Adding an overlay or an effect layer would have closed that gap;
    // adding a title doesn't.
    EXPECT_EQ(rowOf(project, T, 2), 3);

    // An effect layer joins the row just above the effect layers under it,
    // opening it when a title holds it, and the rows are renumbered.
    project = withLayers({{E, 1, 0, 100, 0}, {T, 2, 0, 100, 1}, {T, 3, 500, 10, 4}});
    // Effect layer 1 covers frames 50 to 59 on row 0, so the new layer wants row 1, which title 2
    // holds. A row is opened there, title 2 goes to 2, and title 3 comes down from 4 to 3.
    project.addEffect(EffectLayer::make(id(4), 50, 10, Effect{}));
    EXPECT_EQ(rowOf(project, E, 4), 1);
    EXPECT_EQ(rowOf(project, T, 2), 2);
    EXPECT_EQ(rowOf(project, T, 3), 3);
    // Nothing plays at frame 200, so the layer goes to the bottom row, beside effect layer 1,
    // which ended at 100.
    project.addEffect(EffectLayer::make(id(5), 200, 10, Effect{}));
    EXPECT_EQ(rowOf(project, E, 5), 0);
}

TEST(LayerEdits, SplittingAnOverlay)
{
    Project project = withLayers({});
    project.media = {video(1), still(2)};
    // The arguments after the two ids are source start 30, length 100, timeline start 200 and row
    // 0. The move covers the overlay's own frames 20 to 59. It is linear, so two shorter linear
    // moves can retrace it exactly.
    OverlayClip moving(id(30), id(1), 30, 100, 200, 0, OverlayFrame{0.2, 0.2, 0.5});
    moving.move = OverlayMove{{0.8, 0.6, 0.25}, 20, 40, Easing::linear};
    project.overlays = {moving};

    struct Case {
        std::int64_t at;
        std::optional<std::int64_t> firstMoveStart, firstMoveLength;
        std::optional<std::int64_t> secondMoveStart, secondMoveLength;
        OverlayFrame secondFrame;
    };
    // Despite the name this is a quarter of the way: frame 30 is 10 frames into a 40-frame move,
    // which puts centerX at 0.2 + 0.6 / 4 = 0.35.
    const OverlayFrame half = moving.frameAt(30);
    // Cuts and move starts count from the beginning of the part they belong to. Cut at 10, the
    // move that began at 20 begins at 10 in the second part. Cut at 30, it is shared out as 10 and
    // 30 frames.
    const Case cases[] = {
        {30, 20, 10, 0, 30, half},             // the cut inside the move
        {10, {}, {}, 10, 40, moving.frame},    // the move starts after the cut
        {70, 20, 40, {}, {}, moving.move->end}, // the move is over at the cut
    };
    for (const Case& c : cases) {
        Project split = project;
        const auto second = split.splitOverlay(id(30), 200 + c.at);
        ASSERT_TRUE(second) << c.at;
        ASSERT_EQ(split.overlays.size(), 2u);
        const OverlayClip& a = split.overlays[0];
        const OverlayClip& b = split.overlays[1];
        EXPECT_EQ(b.id, *second);
        EXPECT_EQ(a.duration, c.at);
        EXPECT_EQ(b.start, 200 + c.at);
        EXPECT_EQ(b.duration, 100 - c.at);
        EXPECT_EQ(b.sourceStart, 30 + c.at) << "a video's second part reads on";
        EXPECT_EQ(a.row, b.row);
        // An absent move becomes an empty optional, so a single comparison checks both whether the
        // part has a move and what its values are.
        EXPECT_EQ(a.move ? std::optional(a.move->start) : std::nullopt, c.firstMoveStart) << c.at;
        EXPECT_EQ(a.move ? std::optional(a.move->duration) : std::nullopt, c.firstMoveLength) << c.at;
        EXPECT_EQ(b.move ? std::optional(b.move->start) : std::nullopt, c.secondMoveStart) << c.at;
        EXPECT_EQ(b.move ? std::optional(b.move->duration) : std::nullopt, c.secondMoveLength) << c.at;
        EXPECT_EQ(b.frame, c.secondFrame) << c.at;
        if (c.at == 30) {
            EXPECT_EQ(a.move->end, half);
            EXPECT_EQ(b.move->end, moving.move->end);
        }
        // Both parts show the overlay where it was at every frame.
        for (std::int64_t f = 0; f < 100; f += 7) {
            // Frames from the cut on belong to the second part, whose own count starts again at 0.
            // Steps of 7 sample both sides of each cut.
            const OverlayFrame shown = f < c.at ? a.frameAt(f) : b.frameAt(f - c.at);
            EXPECT_NEAR(shown.centerX, moving.frameAt(f).centerX, 1e-9) << c.at << " at " << f;
        }
    }

    // Nothing at either end; one frame just after the start.
    for (std::int64_t at : {200, 300, 150, 400}) {
        Project split = project;
        EXPECT_FALSE(split.splitOverlay(id(30), at));
        EXPECT_EQ(split, project);
    }
    Project split = project;
    EXPECT_FALSE(split.splitOverlay(id(99), 250));
    ASSERT_TRUE(split.splitOverlay(id(30), 201));
    EXPECT_EQ(split.overlays[0].duration, 1);

    // A still keeps its source start; fades are cut to each part.
    OverlayClip picture(id(31), id(2), 30, 20, 0, 0, OverlayFrame::full());
    picture.fadeIn = 12;
    picture.fadeOut = 12;
    project.overlays = {picture};
    // The fades stay at the outer ends and the cut itself gets none. The first part is 5 frames
    // long, so its fade-in drops from 12 to 5; the second has 15 frames, enough for the whole
    // fade-out of 12.
    ASSERT_TRUE(project.splitOverlay(id(31), 5));
    EXPECT_EQ(project.overlays[1].sourceStart, 30);
    EXPECT_EQ(project.overlays[0].fadeIn, 5);
    EXPECT_EQ(project.overlays[0].fadeOut, 0);
    EXPECT_EQ(project.overlays[1].fadeIn, 0);
    EXPECT_EQ(project.overlays[1].fadeOut, 12);
}

TEST(LayerEdits, DuplicatingALayer)
{
    Project project = withLayers({{T, 1, 100, 60, 0}, {E, 2, 100, 60, 1}, {O, 3, 0, 50, 2}});
    TextOverlay& title = project.texts.editAt(0);
    title.effects = std::vector<TextEffect>{effectAt(5, 0, 20), effectAt(6, 10, 20)};
    // A copy by value, because `title` refers into the list that the duplicate is appended to, and
    // appending may move its elements.
    const TextOverlay original = title;

    const auto copy = project.duplicateLayer(LayerID::text(id(1)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->kind, LayerID::Kind::text);
    const TextOverlay& duplicate = project.texts.back();
    EXPECT_EQ(duplicate.id, copy->uuid);
    EXPECT_NE(duplicate.id, original.id);
    ASSERT_EQ(duplicate.effects->size(), 2u);
    // Text effects get fresh ids, so no two titles share one, but keep their starts, which count
    // from the title.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE((*duplicate.effects)[i].id, (*original.effects)[i].id);
        EXPECT_EQ((*duplicate.effects)[i].start, (*original.effects)[i].start);
    }
    EXPECT_EQ(duplicate.start, 100);
    EXPECT_EQ(duplicate.duration, 60);
    // The copy plays at the same time as the title, so it can't share row 0. It takes a row opened
    // just above, which pushes the effect layer and the overlay up by one.
    EXPECT_EQ(duplicate.row, 1);
    EXPECT_EQ(rowOf(project, E, 2), 2);
    EXPECT_EQ(rowOf(project, O, 3), 3);

    const auto layerCopy = project.duplicateLayer(LayerID::effect(id(2)));
    ASSERT_TRUE(layerCopy);
    // The effect inside a duplicated layer keeps its id, unlike the text effects of a title.
    EXPECT_EQ(project.effects.back().effect.id, project.effects[0].effect.id);
    EXPECT_EQ(project.effects.back().row, 3);

    const Project before = project;
    // Id 1 belongs to a title, so asking for it as an overlay finds nothing: a layer is named by
    // kind and id together.
    EXPECT_FALSE(project.duplicateLayer(LayerID::overlay(id(1))));
    EXPECT_EQ(project, before);
}

TEST(LayerEdits, MovingAndTrimmingATitleKeepsItsEffectsOnTheTimeline)
{
    Project project = withLayers({{T, 1, 100, 60, 0}});
    project.texts.editAt(0).effects = std::vector<TextEffect>{effectAt(5, 10, 20), effectAt(6, 40, 20)};
    project.texts.editAt(0).wordTimes = std::vector<std::int64_t>{0, 20, 45};

    Project moved = project;
    // Effects and word times count from the title's start, so a move leaves their numbers alone
    // and they travel along.
    moved.moveTitle(id(1), 200);
    EXPECT_EQ(moved.texts[0].start, 200);
    EXPECT_EQ(moved.texts[0].effects, project.texts[0].effects);
    EXPECT_EQ(moved.texts[0].wordTimes, project.texts[0].wordTimes);

    Project trimmed = project;
    trimmed.trimTitleStart(id(1), 130);
    const TextOverlay& title = trimmed.texts[0];
    EXPECT_EQ(title.start, 130);
    EXPECT_EQ(title.duration, 30);
    // Effect 5 ran over frames 110–129 and is gone; effect 6 keeps frames
    // 140–159, now 10 frames into the title, cut to its end.
    ASSERT_TRUE(title.effects);
    ASSERT_EQ(title.effects->size(), 1u);
    EXPECT_EQ((*title.effects)[0].id, id(6));
    EXPECT_EQ((*title.effects)[0].start, 10);
    EXPECT_EQ((*title.effects)[0].duration, 20);
    // The start moved by 30 frames, so 30 is taken from each word time. Words that began before
    // the new start go negative and are kept, so the list still has one time for each word.
    EXPECT_EQ(title.wordTimes, (std::vector<std::int64_t>{-30, -10, 15}));

    Project shortened = project;
    shortened.trimTitleEnd(id(1), 145);
    EXPECT_EQ(shortened.texts[0].duration, 45);
    // Effect 6 starts at 40 in a title now 45 frames long, which leaves it 5 of its 20 frames.
    EXPECT_EQ((*shortened.texts[0].effects)[1].duration, 5);
    // An end before the title's start leaves one frame, never zero or fewer. A title has no source
    // to run out of, so the far end below is taken as asked: 100000 - 100 = 99900.
    shortened.trimTitleEnd(id(1), 3);
    EXPECT_EQ(shortened.texts[0].duration, 1);
    shortened.trimTitleEnd(id(1), 100000);
    EXPECT_EQ(shortened.texts[0].duration, 99900);

    Project gone = project;
    gone.removeTitle(id(1));
    EXPECT_TRUE(gone.texts.isEmpty());
}

TEST(LayerEdits, MovingBetweenRowsOpensAFreshRowPastTheTarget)
{
    const Project project = withLayers({{T, 1, 0, 100, 0}, {E, 2, 0, 100, 1}, {O, 3, 0, 100, 2}});
    struct Case {
        const char* name;
        LayerID::Kind kind;
        int id;
        std::int64_t start;
        std::optional<std::int64_t> row;
        std::int64_t a, b, c; // rows of 1, 2, 3 afterwards
    };
    // A taken target row opens a fresh one on its far side, seen from where the layer came, and
    // emptied rows then close. A moved up onto row 2 lands above C, and with row 0 empty B, C and
    // A become 0, 1 and 2. Starting at 100, A fits after B, which ends there, so the two share a
    // row and no fresh one is opened.
    const Case cases[] = {
        {"C down onto row 0", O, 3, 0, 0, 1, 2, 0},
        {"A up onto row 2", T, 1, 0, 2, 2, 0, 1},
        {"B onto its own row", E, 2, 50, std::nullopt, 0, 1, 2},
        {"A to a far free row", T, 1, 0, 9, 2, 0, 1},
        {"A beside B on row 1", T, 1, 100, 1, 0, 0, 1},
        {"a negative row counts as 0", E, 2, 0, -3, 1, 0, 2},
    };
    for (const Case& c : cases) {
        Project moved = project;
        moved.moveLayer(layerID(c.kind, c.id), c.start, c.row);
        EXPECT_EQ((std::vector<std::int64_t>{rowOf(moved, T, 1), rowOf(moved, E, 2), rowOf(moved, O, 3)}),
                  (std::vector<std::int64_t>{c.a, c.b, c.c}))
            << c.name;
    }
    Project moved = project;
    // The start stops at 0 and the length stays 100: a move shifts the layer and never trims it.
    moved.moveEffectLayer(id(2), -40);
    EXPECT_EQ(moved.effects[0].start, 0);
    EXPECT_EQ(moved.effects[0].duration, 100);

    // A trim that runs into a neighbour on the row moves the layer up.
    Project trimmed = withLayers({{T, 1, 0, 50, 0}, {T, 2, 60, 50, 0}, {E, 3, 0, 10, 1}});
    // Title 1 would now cover frames 0 to 69 and title 2 starts at 60. The trimmed title gives
    // way, on a row opened at 1, and the effect layer there moves up to 2.
    trimmed.trimLayerEnd(LayerID::text(id(1)), 70);
    EXPECT_EQ(rowOf(trimmed, T, 1), 1);
    EXPECT_EQ(rowOf(trimmed, T, 2), 0);
    EXPECT_EQ(rowOf(trimmed, E, 3), 2);
}

TEST(LayerEdits, TrimmingAVideoOverlayStaysInsideItsSource)
{
    // A 300-frame video overlay at 100 reading from source frame 20.
    const Project project = [] {
        Project p = withLayers({});
        p.overlays = {OverlayClip(id(30), id(1), 20, 50, 100, 0, OverlayFrame::full())};
        return p;
    }();
    struct Case {
        const char* name;
        bool atStart;
        std::int64_t frame;
        std::int64_t start, duration, sourceStart;
    };
    // Moving the start shifts the source start by the same amount, so the frames that remain show
    // the same pictures. Asked for 50, the start stops at 80 because only 20 source frames come
    // before frame 20. The end can reach 300 - 20 = 280 frames of length, and either trim leaves
    // at least one frame.
    const Case cases[] = {
        {"out to the source's first frame", true, 50, 80, 70, 0},
        {"in to one frame before the end", true, 200, 149, 1, 69},
        {"in by ten", true, 110, 110, 40, 30},
        {"end out to the source's last frame", false, 1000, 100, 280, 20},
        {"end in to one frame", false, 0, 100, 1, 20},
    };
    for (const Case& c : cases) {
        Project trimmed = project;
        const LayerID layer = LayerID::overlay(id(30));
        c.atStart ? trimmed.trimLayerStart(layer, c.frame) : trimmed.trimLayerEnd(layer, c.frame);
        const OverlayClip& overlay = trimmed.overlays[0];
        EXPECT_EQ(overlay.start, c.start) << c.name;
        EXPECT_EQ(overlay.duration, c.duration) << c.name;
        EXPECT_EQ(overlay.sourceStart, c.sourceStart) << c.name;
    }

    // Trimmed shorter than its fades, they are cut to its length.
    Project faded = project;
    faded.overlays.editAt(0).fadeIn = 30;
    faded.overlays.editAt(0).fadeOut = 15;
    // The fade-in is served first: cut from 30 to the new length of 20, it leaves no frames for
    // the fade-out, which becomes 0.
    faded.trimLayerEnd(LayerID::overlay(id(30)), 120);
    EXPECT_EQ(faded.overlays[0].fadeIn, 20);
    EXPECT_EQ(faded.overlays[0].fadeOut, 0);
}

TEST(LayerEdits, RemovingLayers)
{
    // An id that names nothing leaves dense rows alone; the same id under
    // another kind is another layer.
    Project project = withLayers({{T, 1, 0, 10, 0}, {E, 2, 0, 10, 1}, {O, 3, 0, 10, 2}, {O, 3, 50, 10, 3}});
    const Project before = project;
    project.removeLayer(LayerID::text(id(2)));
    project.removeOverlay(id(1));
    EXPECT_EQ(project, before);

    // This empties row 1, so the layers above it each come down by one.
    project.removeEffectLayer(id(2));
    EXPECT_TRUE(project.effects.isEmpty());
    EXPECT_EQ(rowOf(project, T, 1), 0);
    EXPECT_EQ(rowOf(project, O, 3), 1);
    project.removeOverlay(id(3)); // every overlay with the id
    EXPECT_TRUE(project.overlays.isEmpty());
}

} // namespace
} // namespace layerEditTests
} // namespace ravelmoss
