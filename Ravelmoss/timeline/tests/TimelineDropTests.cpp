/*
 * Checks how a TimelineView answers drags, drops and context menu requests at given points. A drag
 * goes through updateDrop, which picks a target and shows it in dropIndicator; endDrop then
 * abandons it, or performDrop turns it into editor commands. DropFixture joins the view to a
 * FakeEditor whose calls list records commands as text, so tests empty that list just before the
 * step they measure. The menu tests use the same project and read entries, selection and recorded
 * calls. Points translate to frames by x = 16 + 2 × frame.
 */
#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/tests/TimelineTesting.h"

#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace timelineDropTests {
namespace {

using namespace ravelmoss::testing;
using Kind = TimelineView::DropIndicator::Kind;

// At 30 fps and 60 points a second (2 pt a frame): clips A 0…60 and B
// 50…140 (dissolve 10, junction at 55); a title 150…210 on row 0; an audio
// medium in the project. The clip row is 72…144.
Project dropProject()
{
    // The tests name items by number: media 1, 2 and 3, clips 11 and 12, title 21. The song is
    // only in the media list, so the audio rows start without a clip.
    Project project = twoClipProject();
    project.media.append(audioItem(3, 20, "song.m4a"));
    project.texts.append(TextOverlay::make(idOf(21), 150, 60, "Hello"));
    return project;
}

// The data carries a single format, so the view has nothing else to recognise the drag by. The
// caller owns it and must keep it alive while a view or an event reads it.
std::unique_ptr<QMimeData> payload(const QString& type, const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(type, text.toUtf8());
    return data;
}

// No file is created at these paths, so an expected result must not rest on a file's contents.
std::unique_ptr<QMimeData> files(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// The modifier override is static and so shared by all views: the destructor resets it, or a later
// test would inherit it. Alt turns snapping off, which keeps expected frames equal to the frame
// under the pointer. The editor is declared before the view, so it is destroyed after it and the
// pointer given to the view stays valid.
struct DropFixture : ::testing::Test {
    DropFixture() : editor(dropProject())
    {
        view.setEditor(&editor);
        view.setPointsPerSecond(60);
        view.resize(1000, 300);
        TimelineView::modifierOverride = Qt::AltModifier;
    }
    ~DropFixture() override { TimelineView::modifierOverride.reset(); }
    FakeEditor editor;
    TimelineView view;
};

// The result of updateDrop and the indicator are checked apart because they can differ: an effect
// over empty space returns true yet shows nothing. Starts are read back from x, so x 100 is (100 −
// 16) ÷ 2 = frame 42.
TEST_F(DropFixture, IndicatorsFollowWhatIsDraggedAndWhere)
{
    const QString video = QString::fromStdString(idOf(1).string());
    const QString song = QString::fromStdString(idOf(3).string());
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        Point point;
        bool copy;
        std::optional<TimelineView::DropIndicator> indicator;
    };
    // The row is optional because an insert, or an effect put on a clip, belongs to no layer row.
    auto indicator = [](Kind kind, std::int64_t index, std::int64_t start, std::int64_t duration,
                        std::optional<std::int64_t> row) {
        TimelineView::DropIndicator i;
        i.kind = kind;
        i.index = index;
        i.start = start;
        i.duration = duration;
        i.row = row;
        return std::optional(i);
    };
    auto transition = [](std::int64_t index, std::optional<TransitionKind> kind) {
        TimelineView::DropIndicator i;
        i.kind = Kind::transition;
        i.index = index;
        i.transitionKind = kind;
        return std::optional(i);
    };
    // Filled one by one because a Case holds a unique_ptr: an initializer list would have to copy
    // its elements, which does not compile.
    std::vector<Case> cases;
    // x 126 is frame 55, exactly the junction; index 0 names the clip before it.
    cases.push_back({"transition near the junction", payload(mime::transition, "crossDissolve"), {126, 100}, true,
                     transition(0, TransitionKind::crossDissolve)});
    cases.push_back({"transition 40 frames away", payload(mime::transition, "crossDissolve"), {206, 100}, false,
                     std::nullopt});
    // The hover accepts an unknown name and leaves the kind empty; performDrop is what refuses it.
    cases.push_back({"transition of no known kind", payload(mime::transition, "noSuchKind"), {126, 100}, true,
                     transition(0, std::nullopt)});
    // x 416 is frame 200. Row 0 covers y 36…60, so y 20 lies above it and asks for a new row 1,
    // while y 48 in the next case stays in row 0.
    cases.push_back({"title of a bad index: 4 seconds", payload(mime::title, "3a"), {416, 20}, true,
                     indicator(Kind::title, 0, 200, 120, 1)});
    cases.push_back({"title of an index out of range", payload(mime::title, "100000"), {416, 48}, true,
                     indicator(Kind::title, 0, 200, 120, 0)});
    // An insert is placed by index, so its start stays 0. The length is the medium's own: 10 s at
    // 30 fps, 300 frames.
    cases.push_back({"media of the project over the clip row", payload(mime::media, video + "\n"), {100, 100}, true,
                     indicator(Kind::insert, 1, 0, 300, std::nullopt)});
    cases.push_back({"media 3 pt above the clip row still insert", payload(mime::media, video), {100, 69}, true,
                     indicator(Kind::insert, 1, 0, 300, std::nullopt)});
    cases.push_back({"media 5 pt above become an overlay", payload(mime::media, video), {100, 67}, true,
                     indicator(Kind::overlay, 0, 42, 300, 0)});
    cases.push_back({"sound only becomes audio even on the clip row", payload(mime::media, song), {100, 100}, true,
                     indicator(Kind::audio, 0, 42, 600, 0)});
    // Bare paths tell no duration, so each file counts as 3 s: 2 × 90 = 180 frames.
    cases.push_back({"two files as overlays: 6 seconds", files({"/tmp/a.mov", "/tmp/b.mov"}), {100, 40}, true,
                     indicator(Kind::overlay, 0, 42, 180, 0)});
    // x 200 is frame 92, on clip B. B starts at 50 but shows only from the junction at 55, hence
    // 55 and 140 − 55 = 85.
    cases.push_back({"effect on a clip covers its visible part", payload(mime::effect, "blur"), {200, 100}, true,
                     indicator(Kind::effect, 0, 55, 85, std::nullopt)});
    cases.push_back({"effect past the last clip: nothing, yet copy", payload(mime::effect, "blur"), {400, 100}, true,
                     std::nullopt});
    // The start is the pointer's frame 22, while the length 55 is the visible part of clip A below
    // it.
    cases.push_back({"effect above a clip takes its length", payload(mime::effect, "blur"), {60, 20}, true,
                     indicator(Kind::effect, 0, 22, 55, 1)});
    cases.push_back({"malformed media ids insert nothing known", payload(mime::media, "not-an-id\n\n"), {100, 100},
                     true, indicator(Kind::insert, 1, 0, 90, std::nullopt)});
    // This point lies on the title, x 316…436, so the refusal comes from the name and not from the
    // place.
    cases.push_back({"text effect of no kind", payload(mime::textEffect, "nope"), {360, 48}, false, std::nullopt});
    cases.push_back({"unknown data", payload("text/plain", "hello"), {100, 100}, false, std::nullopt});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.updateDrop(*c.data, c.point), c.copy);
        EXPECT_EQ(view.dropIndicator(), c.indicator);
        // Closes the drag so that the next case does not start with this one's ghost in the
        // layout.
        view.endDrop();
    }
}

// The title covers frames 150…210. A text effect's start is counted from its title's start, not
// from the start of the timeline.
TEST_F(DropFixture, TextEffectsLandOnTheirTitle)
{
    auto data = payload(mime::textEffect, "pop");
    // On the bar: at the kind's default start, wherever the pointer is.
    ASSERT_TRUE(view.updateDrop(*data, {400, 48}));
    // Has to be fatal: the next lines dereference the optional.
    ASSERT_TRUE(view.dropIndicator());
    EXPECT_EQ(view.dropIndicator()->kind, Kind::textEffect);
    EXPECT_EQ(view.dropIndicator()->title, idOf(21));
    EXPECT_EQ(view.dropIndicator()->start, 0);
    // The ghost opened a lane and moved the bar down: the target holds.
    ASSERT_TRUE(view.updateDrop(*data, {400, 70}));
    EXPECT_EQ(view.dropIndicator()->start, 0);
    view.endDrop();
    // In the lane above the bar: at the pointer, counted from the title's start.
    ASSERT_TRUE(view.updateDrop(*data, {356, 25}));
    EXPECT_EQ(view.dropIndicator()->start, 170 - 150);
    view.endDrop();
    EXPECT_FALSE(view.updateDrop(*data, {800, 48})) << "beside every title";
    EXPECT_FALSE(view.dropIndicator());
}

// Each case hovers and then drops the same data, as performDrop acts on the target that updateDrop
// chose.
TEST_F(DropFixture, DropsRunTheEditorsCommands)
{
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        Point point;
        bool taken;
        std::vector<std::string> calls;
    };
    const QString video = QString::fromStdString(idOf(1).string());
    const QString both = video + "\n" + QString::fromStdString(idOf(2).string());
    std::vector<Case> cases;
    cases.push_back({"two media on the clip row", payload(mime::media, both), {100, 100}, true, {"addClips 2 at 1"}});
    // The text file is filtered out, which leaves a count of 1. x 10 lies left of frame 0 and
    // gives index 0.
    cases.push_back({"files on the clip row", files({"/tmp/a.mov", "/tmp/b.txt"}), {10, 100}, true,
                     {"importAndAddClips 1 at 0"}});
    cases.push_back({"files of no supported kind", files({"/tmp/a.txt"}), {10, 100}, false, {}});
    // y 190 is in audio row 0, which starts at y 180. The order of the two calls matters: the
    // import has to come before the audio that uses it.
    cases.push_back({"sound files become audio after the import", files({"/tmp/a.wav"}), {100, 190}, true,
                     {"importFiles 1", "addAudio 1 at 42 row 0"}});
    // The same file is refused on the clip row but taken above it; neither runs a command.
    cases.push_back({"overlay files of no kind are still taken", files({"/tmp/a.txt"}), {100, 40}, true, {}});
    cases.push_back({"transition", payload(mime::transition, "crossDissolve"), {126, 100}, true,
                     {"addTransition crossDissolve after 0"}});
    cases.push_back({"transition of no kind", payload(mime::transition, "nothing"), {126, 100}, false, {}});
    cases.push_back({"title preset +3", payload(mime::title, "+3"), {416, 20}, true, {"insertTitle"}});
    // The hover does show a 4-second title for such text, but the drop refuses it.
    cases.push_back({"title of a bad index", payload(mime::title, "x"), {416, 20}, false, {}});
    cases.push_back({"effect", payload(mime::effect, "blur"), {200, 100}, true, {"addEffect blur 55+85 row -"}});
    cases.push_back({"text effect", payload(mime::textEffect, "pop"), {400, 48}, true, {"addTextEffect pop x1 at 150"}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.calls.clear();
        view.updateDrop(*c.data, c.point);
        EXPECT_EQ(view.performDrop(*c.data), c.taken);
        // The recorded title command holds more text than this test pins down, so only its name,
        // frame and row are compared. The size check is fatal because calls[0] needs an element.
        if (!c.calls.empty() && c.calls[0] == "insertTitle") {
            ASSERT_EQ(editor.calls.size(), 1u);
            EXPECT_EQ(editor.calls[0].rfind("insertTitle", 0), 0u);
            EXPECT_NE(editor.calls[0].find("at 200 row 1"), std::string::npos) << editor.calls[0];
        } else {
            EXPECT_EQ(editor.calls, c.calls);
        }
        // A drop ends the drag whether it was taken or refused: no indicator, guide or slide may
        // remain.
        EXPECT_FALSE(view.dropIndicator());
        EXPECT_FALSE(view.snapGuide());
        EXPECT_FALSE(view.isSliding());
    }

    // A text effect whose title went away meanwhile: refused.
    auto effect = payload(mime::textEffect, "pop");
    view.updateDrop(*effect, {400, 48});
    Project without = editor.document->project();
    without.removeTitle(idOf(21));
    editor.document->replaceProject(without, "Delete");
    // Cleared after the project is replaced, so that only what performDrop does is counted.
    editor.calls.clear();
    EXPECT_FALSE(view.performDrop(*effect));
    EXPECT_TRUE(editor.calls.empty());
}

TEST_F(DropFixture, DragEnterIsAlwaysAcceptedAndSnappingFollowsTheModifier)
{
    auto data = payload("application/x-unknown", "x");
    // The event keeps a bare pointer to the MIME data, so data must outlive it.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());

    // A title 7 pt from the title's start (frame 150, x 316) snaps onto it
    // with snapping on; 9 pt away from every edge it takes the grid (frame 120) only within 8 pt.
    auto title = payload(mime::title, "0");
    TimelineView::modifierOverride = Qt::NoModifier;
    view.updateDrop(*title, {309, 20});
    EXPECT_EQ(view.dropIndicator()->start, 150);
    EXPECT_EQ(view.snapGuide(), std::optional<std::int64_t>(150));
    TimelineView::modifierOverride = Qt::AltModifier;
    view.updateDrop(*title, {309, 20});
    // Unsnapped, x 309 is 146.5 frames, which rounds to 147.
    EXPECT_EQ(view.dropIndicator()->start, 147);
    EXPECT_FALSE(view.snapGuide());
    TimelineView::modifierOverride = Qt::ShiftModifier;
    view.updateDrop(*title, {309, 20});
    EXPECT_FALSE(view.snapGuide()) << "Shift stands in for Alt where the window manager takes Alt-drags";
    view.endDrop();
}

TEST(TimelinePayloads, TitleIndicesAndMediaIdentifiers)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // The whole text must be one number that fits: a sign is allowed, but a trailing letter, a
    // leading space, empty text or an overflow gives no value.
    for (Case c : {Case{"3", 3}, Case{"+3", 3}, Case{"-2", -2}, Case{"3a", std::nullopt}, Case{"", std::nullopt},
                   Case{" 3", std::nullopt}, Case{"99999999999999999999999", std::nullopt}})
        EXPECT_EQ(parseTitleIndex(QString::fromUtf8(c.text)), c.value) << c.text;
    // Unreadable and empty lines are skipped without losing the ids around them, and the order is
    // kept.
    const QByteArray data = QByteArray::fromStdString(idOf(1).string() + "\nnonsense\n\n" + idOf(2).string());
    EXPECT_EQ(parseMediaIDs(data), (std::vector<UUID>{idOf(1), idOf(2)}));
    // The length 11 takes in the literal's closing zero byte, so the input is invalid UTF-8 with a
    // NUL inside.
    EXPECT_TRUE(parseMediaIDs(QByteArray("\xff\xfe garbage", 11)).empty());
}

// ---- Context menu ----

std::vector<std::string> entries(const QMenu* menu)
{
    std::vector<std::string> titles;
    // No menu reads as an empty list, so a case can expect it like any other. Whether an entry is
    // enabled does not show in the result.
    if (!menu)
        return titles;
    for (QAction* action : menu->actions())
        titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return titles;
}

TEST_F(DropFixture, ContextMenuOffersWhatFitsTheItem)
{
    // Clip B spans 50…140; a point on its body.
    const Point onB{250, 100};
    struct Case {
        std::int64_t playhead;
        std::vector<std::string> titles;
    };
    // B cannot be split at 50, its first frame, but can at 139, its last. At 140 it has ended, so
    // the held frame goes too.
    const Case cases[] = {
        {50, {"Add Freeze Frame", "Detach Audio", "-", "Reverse Clip", "Mute", "-", "Delete"}},
        {139, {"Split at Playhead", "Add Freeze Frame", "Detach Audio", "-", "Reverse Clip", "Mute", "-", "Delete"}},
        {140, {"Detach Audio", "-", "Reverse Clip", "Mute", "-", "Delete"}},
    };
    for (const Case& c : cases) {
        editor.playheadFrame = c.playhead;
        editor.selected.clear();
        EXPECT_EQ(entries(view.contextMenu(onB).get()), c.titles) << "playhead " << c.playhead;
    }
    // Asking for the menu also selects the clip under the pointer.
    EXPECT_EQ(editor.selected, SelectionSet{Selection::clip(idOf(12))});

    // The transition alone, then with both clips.
    editor.selected.clear();
    EXPECT_EQ(entries(view.contextMenu({126, 160}).get()), (std::vector<std::string>{"Delete Transition"}));
    // A transition is selected by the id of the clip that carries it, here clip A, so 11 appears
    // twice with different kinds.
    editor.selected = {Selection::clip(idOf(11)), Selection::clip(idOf(12)), Selection::transition(idOf(11))};
    EXPECT_EQ(entries(view.contextMenu({126, 160}).get()), (std::vector<std::string>{"Delete 3 Items"}));
    // An unselected title replaces a selection of clips.
    EXPECT_EQ(entries(view.contextMenu({400, 48}).get()), (std::vector<std::string>{"Duplicate", "Delete"}));
    EXPECT_EQ(editor.selected, SelectionSet{Selection::text(idOf(21))});
    // Empty space and the ruler: no menu, the selection stays.
    EXPECT_FALSE(view.contextMenu({800, 100}));
    EXPECT_FALSE(view.contextMenu({100, 10}));
    EXPECT_EQ(editor.selected, SelectionSet{Selection::text(idOf(21))});
}

// Inside the dissolve (frames 50…59) a cut or a held frame would move what
// follows: those entries stay in their place, off, and say why. A cut on
// either edge of the dissolve, and a held frame after it, are offered.
TEST_F(DropFixture, ContextMenuRefusesCutsInsideADissolve)
{
    const Point onA{60, 100};
    const Point onB{250, 100};
    // The clip entries of a menu, "(off)" after those that are disabled.
    const auto cutEntries = [&](Point on) {
        std::vector<std::string> titles;
        // Held in a local because the menu owns its actions: they must stay alive through the
        // loop.
        const std::unique_ptr<QMenu> menu = view.contextMenu(on);
        for (QAction* action : menu ? menu->actions() : QList<QAction*>{}) {
            if (action->text() != "Split at Playhead" && action->text() != "Add Freeze Frame")
                continue;
            titles.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
            if (!action->isEnabled()) {
                // A QMenu does not show its actions' tooltips by default, so the reason would stay
                // invisible without this switch.
                EXPECT_TRUE(menu->toolTipsVisible());
                EXPECT_TRUE(action->toolTip().contains("inside a transition")) << action->toolTip().toStdString();
            }
        }
        return titles;
    };
    using Titles = std::vector<std::string>;
    // The members hold the expected entries; the outer onA and onB are the points. Frame 50
    // separates the two entries: A may be cut where the dissolve begins, but a frame held there
    // would fall inside it.
    const struct {
        std::int64_t playhead;
        Titles onA, onB;
    } cases[] = {
        {40, {"Split at Playhead", "Add Freeze Frame"}, {}},
        {50, {"Split at Playhead", "Add Freeze Frame (off)"}, {"Add Freeze Frame (off)"}},
        {55, {"Split at Playhead (off)", "Add Freeze Frame (off)"}, {"Split at Playhead (off)", "Add Freeze Frame (off)"}},
        {59, {"Split at Playhead (off)", "Add Freeze Frame (off)"}, {"Split at Playhead (off)", "Add Freeze Frame (off)"}},
        {60, {}, {"Split at Playhead", "Add Freeze Frame"}},
    };
    for (const auto& c : cases) {
        editor.playheadFrame = c.playhead;
        editor.selected.clear();
        EXPECT_EQ(cutEntries(onA), c.onA) << "clip A, playhead " << c.playhead;
        editor.selected.clear();
        EXPECT_EQ(cutEntries(onB), c.onB) << "clip B, playhead " << c.playhead;
    }
}

// The entries find their clip again by identifier when chosen, so an edit
// that moved the clip in between does not land on another clip.
TEST_F(DropFixture, ContextMenuEntriesFollowTheirClip)
{
    editor.playheadFrame = 0;
    std::unique_ptr<QMenu> menu = view.contextMenu({250, 100}); // clip B, index 1
    Project moved = editor.document->project();
    // B moves from index 1 to index 0 while its menu is open, so the mute below must reach index
    // 0.
    moved.moveClip(1, 0);
    editor.document->replaceProject(moved, "Move Clip");
    editor.calls.clear();
    for (QAction* action : menu->actions()) {
        if (action->text() == "Mute")
            action->trigger();
    }
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"toggleMute on 0"}));
}

} // namespace
} // namespace timelineDropTests
} // namespace ravelmoss
