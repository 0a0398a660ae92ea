#include "Ravelmoss/document/ProjectDocument.h"

#include "core/media/MediaCatalog.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ravelmoss {
namespace projectDocumentTests {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

// A document on a clock the test moves by hand.
struct Fixture {
    Time now = Time{} + 1000h;
    ProjectDocument document{[this] { return now; }};
    QSignalSpy changes{&document, &ProjectDocument::projectDidChange};

    void setWidth(std::int64_t width, const std::optional<std::string>& key)
    {
        document.edit("Change Width", key, [&](Project& p) { p.width = width; });
    }
};

TEST(ProjectDocument, CoalescesEditsUnderOneKeyWithinTheWindow)
{
    struct Case {
        const char* name;
        std::optional<std::string> firstKey, secondKey;
        std::chrono::milliseconds gap;
        int steps;
    };
    const Case cases[] = {
        {"same key 2.9 s apart", "w-1", "w-1", 2900ms, 1},
        {"same key 3.0 s apart", "w-1", "w-1", 3000ms, 2},
        {"different keys", "w-1", "w-2", 100ms, 2},
        {"no key", std::nullopt, std::nullopt, 100ms, 2},
        {"keyed after unkeyed", std::nullopt, "w-1", 100ms, 2},
        {"clock set back", "w-1", "w-1", -60000ms, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.setWidth(100, c.firstKey);
        f.now += c.gap;
        f.setWidth(200, c.secondKey);
        EXPECT_EQ(f.document.history().count(), c.steps) << c.name;
        EXPECT_EQ(f.changes.count(), 2) << c.name << ": every change is announced";
        EXPECT_EQ(f.document.project().width, 200) << c.name;
        f.document.undo();
        EXPECT_EQ(f.document.project().width, c.steps == 1 ? 886 : 100) << c.name;
    }
}

TEST(ProjectDocument, ARunOfEditsFoldsIntoTheFirstStepAndRedoReturnsToItsEnd)
{
    Fixture f;
    f.document.edit("Move Title", "move-title-A", [](Project& p) { p.width = 10; });
    for (int i = 1; i <= 20; ++i) { // 2.5 s apart: 50 s in all, one step
        f.now += 2500ms;
        f.setWidth(10 + i, "move-title-A");
    }
    ASSERT_EQ(f.document.history().count(), 1);
    EXPECT_EQ(f.document.history().undoText(), "Move Title");
    EXPECT_TRUE(f.document.isModified());
    f.document.undo();
    EXPECT_EQ(f.document.project().width, 886);
    f.document.redo();
    EXPECT_EQ(f.document.project().width, 30);

    // After undo or redo, the same key starts a new step at once.
    f.now += 100ms;
    f.setWidth(31, "move-title-A");
    EXPECT_EQ(f.document.history().count(), 2);
}

// A drag's moves make one step, which lies last while its press holds: an
// edit or a command committed meanwhile that reads nothing the drag changes
// lands beneath it, made on the project as it would be without the drag; one
// made once the press has ended lands after it. Brought home, the drag has no
// step and the width it began with. A finished project committed meanwhile
// can't be made without the drag, and a command or an edit that reads or
// sets the width acts on the width shown: the drag's step closes beneath it,
// and the press goes on as a step of its own, home a width like any other. An undo meanwhile takes the
// drag's step back, leaving it for Redo, and an edit landing after it does
// not set the drag's value again; a redo makes the step the drag's again.
// Undo walks the steps one at a time, and Redo as many comes back to where
// the drag left the project.
TEST(ProjectDocument, ADragsStepLiesLastWhileItsPressHolds)
{
    using Size = std::pair<std::int64_t, std::int64_t>; // width, height
    struct Case {
        const char* name;
        // Between the drag's first move, to a width of 100, and its last.
        std::function<void(Fixture&, bool& held)> between;
        std::optional<std::int64_t> lastWidth; // none: home
        // From where the drag leaves the project back to where it began.
        std::vector<Size> walk;
        // Steps left for Redo: the drag's, when an undo took it back.
        int redoable = 0;
        // The project once what comes between has landed, where it matters.
        std::optional<Size> landed = std::nullopt;
    };
    const auto tall = [](Fixture& f) {
        f.document.edit("Change Height", std::nullopt, [](Project& p) { p.height = 500; });
    };
    // A command, made on whichever project the document gives it.
    const auto performed = [](std::optional<std::int64_t> width) {
        return [width](Fixture& f, bool&) {
            f.document.perform([width](const Project& p) {
                Project whole = p;
                whole.height = 500;
                if (width)
                    whole.width = *width;
                return std::optional(ProjectDocument::Made{whole, "Command"});
            });
        };
    };
    // A height made from the width: what the drag changes.
    const auto performedOn = [](Fixture& f, const std::function<void(Project&)>& change) {
        f.document.perform([&](const Project& p) {
            Project whole = p;
            change(whole);
            return std::optional(ProjectDocument::Made{whole, "Command"});
        });
    };
    const auto editedOn = [](Fixture& f, const std::function<void(Project&)>& change) {
        f.document.edit("Edit", std::nullopt, change);
    };
    const auto readingWidth = [](const auto& landing) {
        return [landing](Fixture& f, bool&) { landing(f, [](Project& p) { p.height = p.width; }); };
    };
    // A finished project, made from the project shown, the drag's width in it.
    const auto replaced = [](Fixture& f, bool&) {
        Project whole = f.document.project();
        whole.height = 500;
        f.document.replaceProject(whole, "Replace");
    };
    const Case cases[] = {
        {"an edit meanwhile", [&](Fixture& f, bool&) { tall(f); }, 200, {{200, 500}, {886, 500}, {886, 1920}}},
        {"an edit meanwhile, then home", [&](Fixture& f, bool&) { tall(f); }, std::nullopt, {{886, 500}, {886, 1920}}},
        {"an edit once the press has ended",
         [&](Fixture& f, bool& held) {
             held = false;
             tall(f);
         },
         std::nullopt, {{100, 500}, {100, 1920}, {886, 1920}}},
        {"an undo meanwhile", [](Fixture& f, bool&) { f.document.undo(); }, 200, {{200, 1920}, {886, 1920}}},
        {"an undo meanwhile, then home", [](Fixture& f, bool&) { f.document.undo(); }, std::nullopt, {{886, 1920}},
         1},
        {"an undo and an edit meanwhile, then home",
         [&](Fixture& f, bool&) {
             f.document.undo();
             tall(f);
         },
         std::nullopt, {{886, 500}, {886, 1920}}, 0, Size{886, 500}},
        {"an undo and an edit meanwhile",
         [&](Fixture& f, bool&) {
             f.document.undo();
             tall(f);
         },
         200, {{200, 500}, {886, 500}, {886, 1920}}, 0, Size{886, 500}},
        {"an undo, a redo and an edit meanwhile, then home",
         [&](Fixture& f, bool&) {
             f.document.undo();
             f.document.redo();
             tall(f);
         },
         std::nullopt, {{886, 500}, {886, 1920}}, 0, Size{100, 500}},
        {"an undo and a redo meanwhile, then home",
         [](Fixture& f, bool&) {
             f.document.undo();
             f.document.redo();
         },
         std::nullopt, {{886, 1920}}},
        {"an undo, a redo and an edit meanwhile",
         [&](Fixture& f, bool&) {
             f.document.undo();
             f.document.redo();
             tall(f);
         },
         200, {{200, 500}, {886, 500}, {886, 1920}}},
        {"a command meanwhile", performed(std::nullopt), 200, {{200, 500}, {886, 500}, {886, 1920}}, 0,
         Size{100, 500}},
        {"a command meanwhile, then home", performed(std::nullopt), std::nullopt, {{886, 500}, {886, 1920}}},
        // What it sets would not show under the drag's value: it acts on the
        // project shown, on the drag's step.
        {"a command setting the width itself, then home", performed(300), std::nullopt,
         {{886, 500}, {300, 500}, {100, 1920}, {886, 1920}}, 0, Size{300, 500}},
        {"a command setting the width itself", performed(300), 200,
         {{200, 500}, {300, 500}, {100, 1920}, {886, 1920}}},
        {"a command reading the width", readingWidth(performedOn), 200,
         {{200, 100}, {100, 100}, {100, 1920}, {886, 1920}}, 0, Size{100, 100}},
        {"a command reading the width, then one setting it, then home",
         [&](Fixture& f, bool& held) {
             readingWidth(performedOn)(f, held);
             performed(300)(f, held);
         },
         std::nullopt, {{886, 500}, {300, 500}, {100, 100}, {100, 1920}, {886, 1920}}, 0, Size{300, 500}},
        {"an edit reading the width, then home", readingWidth(editedOn), std::nullopt,
         {{886, 100}, {100, 100}, {100, 1920}, {886, 1920}}, 0, Size{100, 100}},
        {"an undo and a command reading the width meanwhile, then home",
         [&](Fixture& f, bool& held) {
             f.document.undo();
             readingWidth(performedOn)(f, held);
         },
         std::nullopt, {{886, 886}, {886, 1920}}, 0, Size{886, 886}},
        {"a command once the press has ended",
         [&](Fixture& f, bool& held) {
             held = false;
             performed(std::nullopt)(f, held);
         },
         std::nullopt, {{100, 500}, {100, 1920}, {886, 1920}}},
        {"a finished project meanwhile", replaced, 200, {{200, 500}, {100, 500}, {100, 1920}, {886, 1920}}, 0,
         Size{100, 500}},
        {"a finished project meanwhile, then home", replaced, std::nullopt,
         {{886, 500}, {100, 500}, {100, 1920}, {886, 1920}}},
        {"a finished project once the press has ended",
         [&](Fixture& f, bool& held) {
             held = false;
             replaced(f, held);
         },
         std::nullopt, {{100, 500}, {100, 1920}, {886, 1920}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        bool held = true;
        const ProjectDocument::Drag drag{7, [&held] { return held; }};
        const auto width = [](std::int64_t w) { return [w](Project& p) { p.width = w; }; };
        f.document.drag("Change Width", drag, width(100));
        f.now += 10s;
        c.between(f, held);
        const auto size = [&] { return Size{f.document.project().width, f.document.project().height}; };
        if (c.landed) {
            EXPECT_EQ(size(), *c.landed) << c.name << ": once it landed";
        }
        f.now += 10s;
        // Home, the field sets the width it began with, as a panel does.
        if (held)
            f.document.drag("Change Width", drag, width(c.lastWidth.value_or(886)), !c.lastWidth);
        held = false;

        EXPECT_EQ(size(), c.walk.front()) << c.name;
        ASSERT_EQ(f.document.history().index(), int(c.walk.size()) - 1) << c.name;
        EXPECT_EQ(f.document.history().count() - f.document.history().index(), c.redoable) << c.name;
        for (std::size_t i = 1; i < c.walk.size(); ++i) {
            f.document.undo();
            EXPECT_EQ(size(), c.walk[i]) << c.name << ", undo " << i;
        }
        for (std::size_t i = 1; i < c.walk.size(); ++i)
            f.document.redo();
        EXPECT_EQ(size(), c.walk.front()) << c.name;
    }
}

// A drag brought home leaves the history as it would be had the drag never
// been made, Redo's side included: with a step waiting for Redo (a height
// taken back), the drag goes away and home in several ways, and what else
// lands meanwhile lands as it does without the drag. The same events without
// the drag's moves make the same history, step for step.
TEST(ProjectDocument, ADragBroughtHomeLeavesTheHistoryAsItFoundIt)
{
    enum class Event { away, home, sameValue, pause, edit, command };
    using enum Event;
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool redoLeft;
    };
    const Case cases[] = {
        {"away and home", {away, home}, true},
        {"away, a long pause, home", {away, pause, home}, true},
        {"away and home twice", {away, home, pause, away, pause, home}, true},
        {"away to the value it began from", {away, sameValue}, true},
        {"an edit meanwhile", {away, edit, home}, false},
        {"a command meanwhile", {away, pause, command, home}, false},
        {"an edit while home", {away, home, edit, away, home}, false},
    };
    for (const Case& c : cases) {
        Fixture dragged, alone;
        for (Fixture* f : {&dragged, &alone}) {
            f->setWidth(640, std::nullopt);
            f->document.edit("Change Height", std::nullopt, [](Project& p) { p.height = 500; });
            f->document.undo();
        }
        const ProjectDocument::Drag drag{7, [] { return true; }};
        const auto width = [](std::int64_t w) { return [w](Project& p) { p.width = w; }; };
        for (const Event event : c.events) {
            switch (event) {
            case away: dragged.document.drag("Change Width", drag, width(100)); break;
            case home: dragged.document.drag("Change Width", drag, width(640), true); break;
            case sameValue: dragged.document.drag("Change Width", drag, width(640)); break;
            case pause: dragged.now += 10s; break;
            case edit:
                for (Fixture* f : {&dragged, &alone})
                    f->document.editBackgroundColor("Change Background", "background", 1, 0, 0, 1);
                break;
            case command:
                for (Fixture* f : {&dragged, &alone})
                    f->document.perform([](const Project& p) {
                        Project tall = p;
                        tall.height = 720;
                        return std::optional(ProjectDocument::Made{tall, "Command"});
                    });
                break;
            }
        }
        const ProjectHistory& got = dragged.document.history();
        const ProjectHistory& expected = alone.document.history();
        EXPECT_EQ(dragged.document.project(), alone.document.project()) << c.name;
        EXPECT_EQ(got.canRedo(), c.redoLeft) << c.name;
        ASSERT_EQ(got.count(), expected.count()) << c.name;
        EXPECT_EQ(got.index(), expected.index()) << c.name;
        for (int i = 0; i < got.count(); ++i) {
            EXPECT_EQ(got.step(i).name, expected.step(i).name) << c.name << ", step " << i;
            EXPECT_EQ(got.step(i).before, expected.step(i).before) << c.name << ", step " << i;
            EXPECT_EQ(got.step(i).after, expected.step(i).after) << c.name << ", step " << i;
        }
        if (c.redoLeft) {
            dragged.document.redo();
            EXPECT_EQ(dragged.document.project().height, 500) << c.name << ": Redo brings the height back";
        }
    }
}

// A drag held aside shows over the project without changing it, and is the
// newest step for Undo and Redo: an edit that reads nothing it changes lands
// beneath it; one that reads it closes its step where it stands and the
// press starts again; an undo takes back the drag alone, for Redo to make
// again; a drag let go at home leaves no step.
TEST(ProjectDocument, AHeldDragIsTheNewestStepForUndoAndRedo)
{
    using Turn = ProjectDocument::Turn;
    Fixture f;
    f.setWidth(100, std::nullopt);
    f.now += 10s;
    std::uint64_t press = 7;
    std::vector<Turn> told;
    const auto hold = [&](std::optional<std::int64_t> height) {
        const std::uint64_t number = press;
        f.document.hold("Change Height", {number, [&press, number] { return press == number; }},
                        height ? std::function<void(Project&)>([h = *height](Project& p) { p.height = h; }) : nullptr,
                        [&told](Turn turn) { told.push_back(turn); });
    };
    const int announced = f.changes.count();
    hold(500);
    EXPECT_EQ(f.document.project().height, 1920) << "the project stays without the drag";
    EXPECT_EQ(f.document.shownProject().height, 500);
    EXPECT_EQ(f.changes.count(), announced) << "a move announces no change of the project";
    EXPECT_TRUE(f.document.canUndo());
    EXPECT_EQ(f.document.undoText(), "Change Height");
    EXPECT_FALSE(f.document.canRedo());
    f.document.redo();
    EXPECT_EQ(f.document.shownProject().height, 500) << "nothing comes after the drag";

    f.setWidth(200, std::nullopt);
    EXPECT_EQ(told, std::vector<Turn>{Turn::rebased});
    EXPECT_EQ(f.document.project().width, 200) << "beneath the drag";
    EXPECT_EQ(f.document.shownProject().height, 500);
    EXPECT_EQ(f.document.history().count(), 2);

    f.document.edit("Taller", std::nullopt, [](Project& p) { p.height += 1; });
    EXPECT_EQ(told, (std::vector<Turn>{Turn::rebased, Turn::restart}));
    ASSERT_EQ(f.document.history().count(), 4);
    EXPECT_EQ(f.document.history().step(2).name, "Change Height");
    EXPECT_EQ(f.document.history().step(2).after.height, 500) << "the drag's step as it stood";
    EXPECT_EQ(f.document.project().height, 501) << "made on the project shown";
    EXPECT_EQ(f.document.shownProject(), f.document.project());

    ++press;
    hold(700);
    f.document.undo();
    EXPECT_EQ(told.back(), Turn::ended);
    EXPECT_EQ(f.document.project().height, 501) << "the drag taken back, and nothing else";
    ASSERT_TRUE(f.document.canRedo());
    EXPECT_EQ(f.document.redoText(), "Change Height");
    f.document.redo();
    EXPECT_EQ(f.document.project().height, 700);

    ++press;
    hold(std::nullopt);
    const int steps = f.document.history().count();
    f.document.release(press);
    EXPECT_EQ(f.document.history().count(), steps) << "let go at home, no step";
    hold(900);
    f.document.release(press);
    EXPECT_EQ(f.document.project().height, 900);
    EXPECT_EQ(f.document.history().count(), steps + 1);
}

TEST(ProjectDocument, AnEditThatChangesNothingDoesNothing)
{
    Fixture f;
    f.setWidth(100, "w-1");
    f.now += 2000ms;
    f.setWidth(100, "w-1"); // no change: time and key untouched
    f.now += 2000ms;        // 4 s after the first edit, 2 s after the no-op
    f.setWidth(200, "w-1");
    EXPECT_EQ(f.changes.count(), 2);
    EXPECT_EQ(f.document.history().count(), 2) << "the window runs from the last real edit";
}

TEST(ProjectDocument, GoingAwayWithUnsavedStepsAnnouncesNothing)
{
    // Whoever listens to the history (the window's title) reads the
    // document when told; while it is being destroyed there is none to read.
    auto document = std::make_unique<ProjectDocument>();
    document->edit("Change Width", std::nullopt, [](Project& p) { p.width = 640; });
    ASSERT_TRUE(document->isModified());
    int heard = 0;
    QObject listener;
    QObject::connect(document.get(), &ProjectDocument::historyDidChange, &listener, [&heard] { ++heard; });
    QObject::connect(document.get(), &ProjectDocument::projectDidChange, &listener, [&heard] { ++heard; });
    document.reset();
    EXPECT_EQ(heard, 0);
}

TEST(ProjectDocument, ReplaceAlwaysMakesAStepAndUndoRedoAnnounce)
{
    Fixture f;
    f.document.replaceProject(f.document.project(), "Nothing Really");
    EXPECT_EQ(f.document.history().count(), 1);
    EXPECT_EQ(f.changes.count(), 1);
    f.document.undo();
    f.document.redo();
    EXPECT_EQ(f.changes.count(), 3);

    f.document.editBackgroundColor("Change Background", "background", 1, 0, 0, 1);
    EXPECT_EQ(f.document.project().backgroundColor, (RGBAColor{1, 0, 0, 1}));
    EXPECT_EQ(f.document.history().undoText(), "Change Background");
}

TEST(ProjectDocument, SavesReadsAndRevertsWithTheChangeAnnounced)
{
    namespace fs = std::filesystem;
    const fs::path package = fs::temp_directory_path() / ("ravelmoss-doc-" + std::to_string(::getpid()));
    fs::remove_all(package);

    Fixture f;
    f.document.setInitialProject(Project(1920, 1080, 25));
    EXPECT_EQ(f.changes.count(), 0);
    ASSERT_FALSE(f.document.save(QString::fromStdString(package.string())));
    EXPECT_FALSE(f.document.isModified());

    f.setWidth(1280, std::nullopt);
    EXPECT_TRUE(f.document.isModified());
    ASSERT_FALSE(f.document.revert());
    EXPECT_EQ(f.document.project().width, 1920);
    EXPECT_EQ(f.changes.count(), 2) << "revert announces the change";
    EXPECT_EQ(f.document.history().count(), 0);
    EXPECT_FALSE(f.document.isModified());

    // A failed read leaves the document as it was.
    Fixture other;
    other.document.setInitialProject(Project(320, 240, 30));
    EXPECT_TRUE(other.document.read(QString::fromStdString((package / "project.json").string())));
    EXPECT_EQ(other.document.project().width, 320);
    ASSERT_FALSE(other.document.read(QString::fromStdString(package.string())));
    EXPECT_EQ(other.document.project().width, 1920);
    EXPECT_EQ(other.changes.count(), 0) << "opening announces nothing";
    fs::remove_all(package);
}

} // namespace
} // namespace projectDocumentTests
} // namespace ravelmoss

namespace ravelmoss {
namespace projectDocumentTests {
namespace {

TEST(ProjectDocument, OpeningAProjectStartsLoadingItsMediaOnceReadingHasReturned)
{
    namespace fs = std::filesystem;
    const fs::path package = fs::temp_directory_path() / ("ravelmoss-media-" + std::to_string(::getpid()));
    fs::remove_all(package);
    Project project(640, 360, 30);
    MediaItem missing;
    missing.id = UUID::random();
    missing.displayName = "Gone.mov";
    missing.path = (fs::temp_directory_path() / "ravelmoss-no-such-movie.mov").string();
    project.media = CowList<MediaItem>({missing});
    ASSERT_FALSE(writeProjectPackage(package.string(), project));

    ProjectDocument document;
    ASSERT_FALSE(document.read(QString::fromStdString(package.string())));
    EXPECT_FALSE(document.catalog().isLoading(missing.id)) << "not while reading";
    EXPECT_TRUE(testing::turnUntil([&] { return document.catalog().failed().contains(missing.id); }))
        << "a missing file is reported, not fatal";
    EXPECT_EQ(document.project(), project) << "the project keeps the item";
    fs::remove_all(package);
}

// A project holding a phone's panorama (wider than the renderer holds)
// opens, and the photo loads reduced with its aspect. Only its width is
// beyond what the renderer holds: a strip of 600 rows tells the aspect kept
// (599.41 rows once reduced) for less than a tall photo costs to write and
// read on a busy machine.
TEST(ProjectDocument, AProjectHoldingAPanoramaOpensAndLoadsIt)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-panorama-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    QImage picture(16400, 600, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 40));
    const fs::path photo = folder / "panorama.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(photo.string())));
    Project project(1920, 1080, 30);
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::image;
    item.displayName = "panorama.png";
    item.path = photo.string();
    item.pixelWidth = 16384;
    item.pixelHeight = 599;
    project.media = CowList<MediaItem>({item});
    const fs::path package = folder / "Panorama.ravelmoss";
    ASSERT_FALSE(writeProjectPackage(package.string(), project));

    ProjectDocument document;
    ASSERT_FALSE(document.read(QString::fromStdString(package.string())));
    ASSERT_TRUE(testing::turnUntil([&] {
        return document.catalog().loaded().contains(item.id) || document.catalog().failed().contains(item.id);
    })) << "the panorama neither loaded nor failed";
    ASSERT_TRUE(document.catalog().loaded().contains(item.id)) << "the panorama did not load";
    const LoadedMediaRef& loaded = document.catalog().loaded().at(item.id);
    EXPECT_EQ(loaded->displaySize, (Size{16384, 599})); // 600 × 16384 / 16400 = 599.41
    EXPECT_EQ(document.project(), project);
    fs::remove_all(folder);
}

} // namespace
} // namespace projectDocumentTests
} // namespace ravelmoss

namespace ravelmoss {
namespace projectDocumentTests {
namespace {

// Two instances of the application on one project: the second to save learns
// that the first saved meanwhile, and chooses; the last save never silently
// wins.
TEST(ProjectDocument, ASaveOverAPackageChangedElsewhereAsksFirst)
{
    namespace fs = std::filesystem;
    using Answer = ProjectDocument::ChangedPackageAnswer;
    const fs::path package = fs::temp_directory_path() / ("ravelmoss-two-" + std::to_string(::getpid()));
    const QString path = QString::fromStdString(package.string());
    struct Case {
        const char* name;
        std::optional<Answer> answer; // nothing: no prompt set
        std::int64_t widthOnDisk;
        std::int64_t widthInSecond;
        bool saved;
    };
    const Case cases[] = {
        {"save anyway", Answer::saveAnyway, 200, 200, true},
        {"revert", Answer::revert, 100, 100, true},
        {"cancel", Answer::cancel, 100, 200, false},
        {"no one to ask", std::nullopt, 100, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package);
        ASSERT_FALSE(writeProjectPackage(package.string(), Project(640, 360, 30)));
        Fixture first, second;
        ASSERT_FALSE(first.document.read(path));
        ASSERT_FALSE(second.document.read(path));
        QStringList asked;
        if (c.answer)
            second.document.setChangedPackagePrompt([&](const QString& p) {
                asked << p;
                return *c.answer;
            });

        // Saving what was read, or an unchanged package, asks nothing.
        first.setWidth(100, std::nullopt);
        ASSERT_FALSE(first.document.save(path));
        ASSERT_FALSE(first.document.save(path));
        second.setWidth(200, std::nullopt);
        auto error = second.document.save(path);
        EXPECT_EQ(asked, c.answer ? QStringList{path} : QStringList{});
        EXPECT_EQ(!error, c.saved);
        if (error) {
            EXPECT_EQ(error->message(), "The project \u201C" + package.filename().string()
                                            + "\u201D couldn't be saved because another application changed it.");
        }
        EXPECT_EQ(readProjectPackage(package.string()).value().width, c.widthOnDisk);
        EXPECT_EQ(second.document.project().width, c.widthInSecond);
        EXPECT_EQ(second.document.isModified(), !c.saved);

        // Once saved or reverted, the second instance knows the package again.
        if (c.saved) {
            asked.clear();
            second.setWidth(300, std::nullopt);
            ASSERT_FALSE(second.document.save(path));
            EXPECT_TRUE(asked.isEmpty());
            // ... and the first is the one that now has to ask.
            first.setWidth(400, std::nullopt);
            EXPECT_EQ(first.document.save(path)->kind, PackageError::Kind::changedElsewhere);
            EXPECT_EQ(readProjectPackage(package.string()).value().width, 300);
        }
    }
    fs::remove_all(package);
}

} // namespace
} // namespace projectDocumentTests
} // namespace ravelmoss

namespace ravelmoss {
namespace projectDocumentTests {
namespace {

// Typing into a title through the document's own interface, with a listener
// that ends the typing once its title has gone, as the canvas does.
struct TypingFixture : Fixture {
    std::optional<UUID> typed;
    QObject listener;

    TypingFixture()
    {
        QObject::connect(&document, &ProjectDocument::projectDidChange, &listener, [this] {
            if (typed && !document.project().textIndex(*typed)) {
                typed.reset();
                document.endTyping();
            }
        });
    }
    // The title's text as the window would write it, or "(gone)".
    std::string written(const UUID& id) const
    {
        const Project project = document.writtenProject();
        const auto index = project.textIndex(id);
        return index ? project.texts[*index].string : "(gone)";
    }
};

// However a typing ends, Undo to the bottom of the history and Redo to its
// top come back to where the user stood before undoing; ending the typing
// takes away only a blank; and no Undo, while the typing goes on or after
// it, leaves what is shown as it was.
TEST(ProjectDocument, ATypingEndedAnyWayTakesNothingFromUndoAndRedoButTheBlank)
{
    const struct Row {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> history; // the title's text at each step
        int at;
    } rows[] = {
        {"undone past the title's start", {"add", "set Hello", "undo", "undo"}, {"(gone)", "Title", "Hello"}, 0},
        {"undone with a pause, past the title's start",
         {"add", "set Hello", "pause", "set Hello world", "undo", "undo", "undo"},
         {"(gone)", "Title", "Hello world"},
         0},
        {"undone once, then ended", {"add", "set Hello", "pause", "set Hello world", "undo", "end"},
         {"(gone)", "Title", "Hello", "Hello world"}, 2},
        {"an import finished midway, undone with it, then ended",
         {"add", "set Hello", "pause", "set Hello world", "import", "undo", "undo", "end"},
         {"(gone)", "Title", "Hello", "Hello world", "Hello world"},
         2},
        {"an import between its steps, undone past the title's start",
         {"add", "set Hello", "import", "set Hello world", "undo", "undo", "undo", "undo"},
         {"(gone)", "Title", "Title", "Hello world"},
         0},
        {"blanked and undone past the title's start", {"add", "set ", "undo", "undo"}, {"(gone)", "Title"}, 0},
        {"blanked after a pause, then ended", {"add", "set Hello", "pause", "set  ", "end"}, {"(gone)", "Title"}, 1},
        {"an edit under a key takes the title away, ending the typing, and the next edit under that key follows",
         {"add", "set Hello", "drop under a key", "widen under that key"},
         {"(gone)", "Title", "Hello", "(gone)", "(gone)"},
         4},
        {"keys that come back to where their step began, then undone",
         {"add", "set abc", "pause", "set abcd", "set abc", "undo"},
         {"(gone)", "Title", "abc"},
         1},
        {"keys that come back to where their step began, a key after them, then undone twice",
         {"add", "set abc", "pause", "set abcd", "set abc", "set abcx", "undo", "undo"},
         {"(gone)", "Title", "abcx"},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TypingFixture f;
        const ProjectHistory& history = f.document.history();
        const UUID id = UUID::random();
        std::optional<Project> top;
        for (const std::string& step : row.script) {
            SCOPED_TRACE(step);
            if (step == "undo" && !history.canRedo())
                top = f.document.writtenProject();
            const Project before = f.document.writtenProject();
            if (step == "add") {
                Project added = f.document.project();
                TextOverlay title;
                title.id = id;
                title.duration = 90;
                title.string = "Title";
                added.texts.append(title);
                f.document.replaceProject(added, "Add Title");
                f.document.beginTyping({id, "Title", "typing", "Edit Title Text"});
                f.typed = id;
            } else if (step.rfind("set ", 0) == 0) {
                f.now += 500ms;
                f.document.edit("Edit Title Text", std::string("typing"), [&](Project& p) {
                    if (const auto i = p.textIndex(id))
                        p.texts.editAt(*i).string = step.substr(4);
                });
            } else if (step == "pause") {
                f.now += 4000ms;
            } else if (step == "undo") {
                const Project shown = f.document.project();
                f.document.undo();
                EXPECT_NE(f.document.project(), shown) << "an Undo while typing changed nothing";
            } else if (step == "end") {
                f.typed.reset();
                f.document.endTyping();
            } else if (step == "import") {
                f.document.edit("Import Media", std::nullopt, [](Project& p) {
                    MediaItem item;
                    item.id = UUID::random();
                    item.displayName = "clip.mov";
                    p.media.append(item);
                });
            } else if (step == "drop under a key") {
                f.document.edit("Delete", std::string("drag"), [&](Project& p) {
                    if (const auto i = p.textIndex(id))
                        p.texts.remove(*i);
                });
                EXPECT_FALSE(f.typed) << "taking the title away did not end the typing";
            } else if (step == "widen under that key") {
                f.now += 100ms;
                f.setWidth(f.document.project().width + 8, "drag");
            } else {
                FAIL() << "no such step";
            }
            if (step != "undo" && f.document.writtenProject() != before)
                top = f.document.writtenProject();
        }
        f.typed.reset();
        f.document.endTyping();

        const auto stands = [&](const char* after) -> ::testing::AssertionResult {
            const int at = history.index();
            if (at < int(row.history.size()) && f.written(id) != row.history[std::size_t(at)])
                return ::testing::AssertionFailure()
                    << after << ", at step " << at << " the title holds \"" << f.written(id) << "\"";
            for (const TextOverlay& title : f.document.project().texts)
                if (ProjectDocument::isBlankTitleText(title.string))
                    return ::testing::AssertionFailure() << after << ", at step " << at << " a title is blank";
            return ::testing::AssertionSuccess();
        };
        EXPECT_EQ(history.count() + 1, int(row.history.size())) << "steps in the history";
        EXPECT_EQ(history.index(), row.at);
        EXPECT_TRUE(stands("after the script"));
        for (int i = 0; i < history.count(); ++i)
            EXPECT_NE(history.step(i).before, history.step(i).after) << "step " << i << " changes nothing";
        while (history.canUndo()) {
            const Project before = f.document.project();
            f.document.undo();
            EXPECT_NE(f.document.project(), before) << "an undo changed nothing at step " << history.index();
            EXPECT_TRUE(stands("after Undo"));
        }
        while (history.canRedo()) {
            const Project before = f.document.project();
            f.document.redo();
            EXPECT_NE(f.document.project(), before) << "a redo changed nothing at step " << history.index();
            EXPECT_TRUE(stands("after Redo"));
        }
        ASSERT_TRUE(top);
        EXPECT_EQ(f.document.project(), *top) << "Redo to the top did not come back to where the user stood";
    }
}

} // namespace
} // namespace projectDocumentTests
} // namespace ravelmoss

namespace ravelmoss {
namespace projectDocumentTests {
namespace {

// A media file that turns out otherwise than its record says, replaced while
// the project was closed or while it is open: the record follows the file,
// in the project and in every project Undo and Redo reach, since the file is
// what it is whatever is undone. That is no step of the user's; the project
// differs from its package until it is saved.
TEST(ProjectDocument, AMediaRecordFollowsItsFileInEveryStateUndoAndRedoReach)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-follow-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string movie = (folder / "clip.mov").string();
    const auto writeFile = [&](const std::string& bytes) {
        std::ofstream(movie, std::ios::binary | std::ios::trunc) << bytes;
    };
    writeFile("two seconds");
    // What each file reads as: a 64 × 36 movie of the length given, without sound.
    std::map<std::string, double> lengths{{movie, 2.0}};
    MediaWorkers workers;
    workers.run = [](std::function<void()> job) { job(); };
    workers.load = [&](const std::string& path, const UUID& id) -> MediaWorkers::LoadResult {
        auto media = std::make_shared<LoadedMedia>();
        media->id = id;
        media->url = path;
        media->duration = lengths.at(path);
        media->displaySize = {64, 36};
        return LoadedMediaRef(media);
    };

    Project project(640, 360, 30);
    MediaItem item;
    item.id = UUID::random();
    item.displayName = "clip.mov";
    item.path = movie;
    item.pixelWidth = 64;
    item.pixelHeight = 36;
    item.duration = 6; // as the file was when the project was saved
    project.media = CowList<MediaItem>({item});
    project.insertClip(item, 0);
    const fs::path package = folder / "Follow.ravelmoss";
    ASSERT_FALSE(writeProjectPackage(package.string(), project));

    ProjectDocument document({}, MediaCatalog::make(workers));
    QSignalSpy changes(&document, &ProjectDocument::projectDidChange);
    QSignalSpy steps(&document, &ProjectDocument::historyDidChange);
    ASSERT_FALSE(document.read(QString::fromStdString(package.string())));
    const auto recorded = [&] { return document.project().media[0].duration; };
    ASSERT_TRUE(testing::turnUntil([&] { return recorded() == 2.0; })) << "the record follows the file opened";
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(steps.count(), 0) << "no step of its own";
    EXPECT_EQ(document.history().count(), 0);
    EXPECT_TRUE(document.isModified()) << "the package still says six seconds";
    EXPECT_EQ(document.project().clips[0].duration, 180) << "the clip keeps its length, held past the end";

    // Steps on both sides of Undo, then the file is written over by a
    // half-second movie.
    document.edit("Change Width", std::nullopt, [](Project& p) { p.width = 1280; });
    document.edit("Change Height", std::nullopt, [](Project& p) { p.height = 720; });
    document.undo();
    writeFile("half a second, and longer");
    lengths[movie] = 0.5;
    document.catalog().lookAgain();
    ASSERT_TRUE(testing::turnUntil([&] { return recorded() == 0.5; })) << "the record follows the file replaced";
    EXPECT_EQ(document.history().count(), 2);
    EXPECT_EQ(document.history().index(), 1);
    EXPECT_EQ(document.history().undoText(), "Change Width");
    EXPECT_EQ(document.history().redoText(), "Change Height");
    document.undo();
    EXPECT_EQ(document.project().width, 640);
    EXPECT_EQ(recorded(), 0.5) << "before the steps";
    document.redo();
    document.redo();
    EXPECT_EQ(document.project().height, 720);
    EXPECT_EQ(recorded(), 0.5) << "after the steps";

    // Saved, the package says what the file is: opened again, nothing follows.
    ASSERT_FALSE(document.save(QString::fromStdString(package.string())));
    ProjectDocument again({}, MediaCatalog::make(workers));
    ASSERT_FALSE(again.read(QString::fromStdString(package.string())));
    ASSERT_TRUE(testing::turnUntil([&] { return again.catalog().loaded().contains(item.id); }));
    EXPECT_FALSE(again.isModified());
    fs::remove_all(folder);
}

} // namespace
} // namespace projectDocumentTests
} // namespace ravelmoss
