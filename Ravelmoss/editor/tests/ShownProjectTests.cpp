#include "Ravelmoss/editor/ShownProject.h"

#include "EditorFixtures.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "core/model/TitleAppearance.h"
#include "core/model/Transition.h"

#include <QMainWindow>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

using testing::TwoClipProject;

// Two 60-frame clips joined by a 20-frame transition: placements 0 ..< 60
// and 40 ..< 100 at 30 fps.
struct Joined : TwoClipProject {
    Joined()
    {
        Transition dissolve;
        dissolve.duration = 20;
        project.setTransition(dissolve, 0);
    }
};

LibraryPreview titlePreview(std::int64_t index)
{
    return {LibraryPreview::Title{index}};
}

TEST(ShownProject, ClipSpanSharesEachTransitionHalfAndHalf)
{
    Joined f;
    EXPECT_EQ(clipSpanAt(f.project, 45), (FrameSpan{0, 50}));
    EXPECT_EQ(clipSpanAt(f.project, 50), (FrameSpan{50, 100}));
    EXPECT_EQ(clipSpanAt(f.project, 120), (FrameSpan{120, 210})) << "three seconds past the movie";
}

TEST(ShownProject, HoveredTitlesArePlacedAroundThePlayhead)
{
    Joined f;
    const TextOverlay preset = TitlePreset::all()[1].make(0, 30);
    const std::int64_t half = preset.duration / 2;
    struct Case {
        std::int64_t playhead, start, end;
    };
    const Case cases[] = {
        {0, -half, std::min<std::int64_t>(preset.duration - half, 100)}, // starts before frame 0
        {90, 90 - half, 100},                                             // ends with the movie
        {100, 100 - half, 100 + 300},                                     // at the end: ten seconds on
    };
    for (const Case& c : cases) {
        ShownState state;
        state.playhead = c.playhead;
        state.libraryPreview = titlePreview(1);
        const Project shown = shownProject(f.project, state);
        ASSERT_EQ(shown.texts.size(), 1u) << c.playhead;
        const TextOverlay& title = shown.texts[0];
        EXPECT_EQ(title.start, c.start) << c.playhead;
        EXPECT_EQ(title.start + title.duration, c.end) << c.playhead;
        EXPECT_EQ(title.fadeIn, 0);
        EXPECT_EQ(shownProject(f.project, state), shown) << "the same hover shows the same project";
    }
    ShownState outside;
    outside.libraryPreview = titlePreview(99);
    EXPECT_EQ(shownProject(f.project, outside), f.project);
}

TEST(ShownProject, HoveredTextEffectsGoOnTheSelectedTitle)
{
    Joined f;
    TextOverlay title = TitlePreset::all().front().make(20, 30);
    title.duration = 60;
    const UUID effectID = title.addEffect(TextEffectKind::pop, 0, 30);
    f.project.addTitle(title);
    const LibraryPreview hover{LibraryPreview::TextEffect{TextEffectKind::typeOn, 0.5}};

    ShownState state;
    state.playhead = 50;
    state.libraryPreview = hover;
    state.selection = {Selection::text(title.id)};
    Project shown = shownProject(f.project, state);
    ASSERT_EQ(shown.texts.size(), 1u);
    ASSERT_TRUE(shown.texts[0].effects);
    ASSERT_EQ(shown.texts[0].effects->size(), 2u) << "added beside the title's own";
    const TextEffect& added = shown.texts[0].effects->back();
    EXPECT_EQ(added.kind, TextEffectKind::typeOn);
    // The title is moved so that the effect is halfway at the playhead.
    EXPECT_EQ(shown.texts[0].start + added.start + (added.duration - 1) / 2, 50);

    state.selection = {Selection::textEffect(effectID)};
    shown = shownProject(f.project, state);
    ASSERT_EQ(shown.texts[0].effects->size(), 1u) << "the selected effect changes kind instead";
    EXPECT_EQ(shown.texts[0].effects->front().kind, TextEffectKind::typeOn);

    state.selection = {};
    shown = shownProject(f.project, state);
    EXPECT_EQ(shown.texts.size(), 2u) << "nothing selected: a new title of the first style";
}

TEST(ShownProject, LiveEditsAndHoveredEffects)
{
    Joined f;
    TextOverlay title = TitlePreset::all().front().make(0, 30);
    f.project.addTitle(title);
    const auto overlay = f.project.addOverlay(f.still, 0);
    ShownState state;
    state.liveTextID = title.id;
    state.liveOverlayID = overlay->id;
    state.playhead = 45;
    state.libraryPreview = LibraryPreview{LibraryPreview::Effect{EffectKind::filmGrain, 0.3}};
    const Project shown = shownProject(f.project, state);
    EXPECT_FALSE(shown.textIndex(title.id));
    EXPECT_EQ(shown.overlays[*shown.overlayIndex(overlay->id)].opacity, 0);
    ASSERT_EQ(shown.effects.size(), 1u);
    EXPECT_EQ(shown.effects[0].start, 0);
    EXPECT_EQ(shown.effects[0].duration, 50) << "the clip under the playhead";
    EXPECT_EQ(shown.effects[0].effect.kind, EffectKind::filmGrain);
}

// The title being changed on the canvas is left out of what the preview
// draws, but not out of the movie's length: a title reaching past the
// clips (or over none) would otherwise leave a shorter movie, and the
// preview would show another frame under the canvas's copy. What stands in
// for it draws nothing and does not change as the title is typed into.
TEST(ShownProject, ALiveTitleIsLeftOutButTheMovieKeepsItsLength)
{
    struct Case {
        const char* name;
        std::int64_t start, duration, total;
    };
    const Case cases[] = {{"under the clips", 10, 40, 100}, {"past the clips", 80, 70, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Joined f;
        TextOverlay title = TitlePreset::all().front().make(c.start, 30);
        title.duration = c.duration;
        f.project.addTitle(title);
        ASSERT_EQ(f.project.totalFrames(), c.total);
        ShownState state;
        state.liveTextID = title.id;
        const Project shown = shownProject(f.project, state);
        EXPECT_FALSE(shown.textIndex(title.id));
        EXPECT_EQ(shown.totalFrames(), c.total);
        for (const TextOverlay& left : shown.texts)
            for (std::int64_t frame = left.start; frame < left.start + left.duration; frame += 5)
                EXPECT_EQ(left.appearance(frame).opacity, 0) << "a title is drawn at " << frame;

        Project typed = f.project;
        typed.texts.editAt(*typed.textIndex(title.id)).string = "Typed on\nand on";
        EXPECT_EQ(shownProject(typed, state), shown) << "each key would rebuild the preview";
        state.liveTextID.reset();
        EXPECT_EQ(shownProject(f.project, state), f.project);
    }
}

// A title posed at the end of its move is left out as a live one is, for
// the canvas to draw whole; with a live title beside it, both go, what the
// preview is asked to leave out names both, and the movie keeps its length
// under one stand-in however far either reached.
TEST(ShownProject, APosedTitleIsLeftOutBesideALiveOne)
{
    Joined f;
    TextOverlay live = TitlePreset::all().front().make(80, 30);
    live.duration = 70;
    TextOverlay posed = TitlePreset::all().front().make(90, 30);
    posed.duration = 90;
    f.project.addTitle(live);
    f.project.addTitle(posed);
    ASSERT_EQ(f.project.totalFrames(), 180);
    ShownState state;
    state.liveTextID = live.id;
    state.posedTextID = posed.id;
    state.liveOverlayID = UUID::random(); // gone from the project: nothing to leave out
    const Project shown = shownProject(f.project, state);
    EXPECT_FALSE(shown.textIndex(live.id));
    EXPECT_FALSE(shown.textIndex(posed.id));
    EXPECT_EQ(shown.totalFrames(), 180);
    EXPECT_EQ(shown.texts.size(), 1u) << "one stand-in";
    EXPECT_EQ(leftOut(f.project, state), (LeftOut{{live.id, posed.id}, {}}));

    state.posedTextID = live.id;
    EXPECT_EQ(leftOut(f.project, state), (LeftOut{{live.id}, {}})) << "each title once";

    // Where no canvas lies over the picture (the full-screen preview), the
    // preview shows every title and overlay as the export does.
    OverlayClip overlay;
    overlay.id = UUID::random();
    overlay.duration = 30;
    f.project.overlays.append(overlay);
    state.liveOverlayID = overlay.id;
    state.posedTextID = posed.id;
    ASSERT_EQ(leftOut(f.project, state), (LeftOut{{live.id, posed.id}, {overlay.id}}));
    state.canvasOver = false;
    EXPECT_EQ(leftOut(f.project, state), LeftOut{});
    EXPECT_EQ(shownProject(f.project, state), f.project);
}

TEST(ShownProject, TransitionHoversNeverRebuildThePreview)
{
    Joined f;
    auto log = std::make_shared<testing::RecordingPreview::Log>();
    ProjectDocument document;
    document.setInitialProject(f.project);
    QMainWindow window;
    EditorWindowController editor(&document, &window, std::make_unique<testing::RecordingPreview>(log));
    editor.setUp();
    const int first = log->updates;
    editor.setLibraryPreview(LibraryPreview{LibraryPreview::Transition{TransitionKind::cube, 0.2}});
    editor.setLibraryPreview(LibraryPreview{LibraryPreview::Transition{TransitionKind::cube, 0.6}});
    editor.setLibraryPreview(std::nullopt);
    EXPECT_EQ(log->updates, first);
    editor.setLibraryPreview(LibraryPreview{LibraryPreview::Effect{EffectKind::filmGrain, 0.5}});
    EXPECT_EQ(log->updates, first + 1);
    editor.setLibraryPreview(LibraryPreview{LibraryPreview::Effect{EffectKind::filmGrain, 0.5}});
    EXPECT_EQ(log->updates, first + 1) << "the same hover again";
    editor.setLibraryPreview(LibraryPreview{LibraryPreview::Transition{TransitionKind::cube, 0.2}});
    EXPECT_EQ(log->updates, first + 2) << "the effect layer leaves the shown project";
    log->playing = true;
    editor.setLibraryPreview(LibraryPreview{LibraryPreview::Effect{EffectKind::filmGrain, 0.5}});
    EXPECT_EQ(editor.libraryPreview(), std::nullopt) << "no hover previews while playing";
}

} // namespace
} // namespace ravelmoss
