// The export's wait for the derived media the editor asked for: while the
// catalog is busy the sheet says what it waits for and builds nothing; once
// the catalog is idle it goes on to export.

#include "EditorFixtures.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaWorkers.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace ravelmoss {
namespace exportWaitTests {
namespace {

using testing::mediaItem;

// The standard workers, but the jobs started while `holding` wait until
// released, so the catalog stays busy for as long as a test wants. Person
// mattes fail at once: the wait is what is tested, not the matting.
struct HeldJobs {
    bool holding = false;
    std::vector<std::function<void()>> held;
    std::function<void(std::function<void()>)> run;

    MediaWorkers workers()
    {
        MediaWorkers w = MediaWorkers::standard();
        run = w.run;
        w.run = [this](std::function<void()> job) {
            if (holding)
                held.push_back(std::move(job));
            else
                run(std::move(job));
        };
        w.matte = [](const LoadedMediaRef& source, const TimeRange&, const MediaWorkers::Folder&)
            -> Result<PersonMatte, MediaError> {
            return fail(MediaError(av::AssetFailure{av::AssetError::unreadable, source->url}));
        };
        return w;
    }
    void release()
    {
        holding = false;
        for (auto& job : std::exchange(held, {}))
            run(std::move(job));
    }
};

TEST(ExportWait, TheSheetWaitsForBusyMediaAndSaysWhatItWaitsFor)
{
    const std::string folder = av::fixtures::temporaryFolder();
    auto movie = [&](const char* name) {
        av::fixtures::Movie shape;
        shape.audio = true;
        shape.width = 64;
        shape.height = 36;
        MediaItem item = mediaItem(MediaKind::video, 1, true, name);
        item.path = folder + "/" + name;
        EXPECT_EQ(av::fixtures::write(item.path, shape), "");
        return item;
    };
    // The project shows one clip; two more movies are loaded in the catalog
    // only, so that a test can start jobs on them that the editor never asks for.
    const MediaItem shown = movie("shown.mov"), spare = movie("spare.mov"), other = movie("other.mov");
    Project project(64, 36, 30);
    project.media.append(shown);
    project.insertClip(shown, 0);

    HeldJobs jobs;
    DocumentController documents;
    auto document = std::make_unique<ProjectDocument>(ProjectDocument::Clock{}, MediaCatalog::make(jobs.workers()));
    document->setInitialProject(project);
    auto* window = new EditorWindow(std::move(document), documents);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    MediaCatalog& catalog = window->document().catalog();
    catalog.load({shown, spare, other});
    ASSERT_TRUE(testing::turnUntil([&] { return catalog.loaded().size() == 3 && !catalog.isBusy(); }))
        << "the movies load and the editor's own jobs end";

    enum class Job { none, waveform, matte };
    struct Case {
        bool reversedClip;
        Job job;
        const char* waiting; // the text while the catalog is busy; none when idle
    };
    const Case cases[] = {
        {true, Job::waveform, "Preparing reversed clips…"}, // whatever keeps the catalog busy
        {false, Job::matte, "Finding people for effects shots…"},
        {false, Job::waveform, "Reading audio levels…"},
        {false, Job::none, nullptr},
    };
    const MediaItem* unread[] = {&spare, &other};
    int run = 0;
    for (const Case& k : cases) {
        const std::string path = folder + "/out" + std::to_string(++run) + ".mov";
        SCOPED_TRACE(path);
        window->document().edit("Reverse", std::nullopt, [&](Project& p) { p.clips.edit()[0].reversed = k.reversedClip; });
        ASSERT_TRUE(testing::turnUntil([&] { return !catalog.isBusy(); })) << "the editor's own jobs end";

        jobs.holding = true;
        if (k.job == Job::waveform)
            catalog.requestWaveform({unread[run == 1 ? 0 : 1]->id});
        if (k.job == Job::matte)
            catalog.requestMatte({{spare.id, TimeRange{Time::zero(), Time(10, 30)}}});
        ASSERT_EQ(catalog.isBusy(), k.job != Job::none);

        window->controller().perform("exportVideo:");
        QPointer<ExportSheetController> sheet = window->controller().exportSheet();
        ASSERT_TRUE(sheet);
        QString revealed;
        sheet->chooseFile = [&](const QString&, ExportContainer) { return QString::fromStdString(path); };
        sheet->revealFile = [&](const QString& shown) { revealed = shown; };
        sheet->chooseDestination();
        ASSERT_TRUE(sheet->isRunning());
        if (k.waiting) {
            EXPECT_EQ(sheet->statusText().toStdString(), k.waiting);
            // Nothing is built while the catalog works: the text stays, and
            // no movie appears.
            QTest::qWait(300);
            EXPECT_EQ(sheet->statusText().toStdString(), k.waiting);
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            EXPECT_EQ(sheet->statusText().toStdString(), "Exporting…") << "an idle catalog is not waited for";
        }
        jobs.release();
        ASSERT_TRUE(testing::turnUntil([&] { return !revealed.isEmpty() || !sheet || !sheet->isRunning(); }))
            << (sheet ? sheet->statusText().toStdString() : "the sheet closed");
        EXPECT_EQ(revealed.toStdString(), path) << (sheet ? sheet->statusText().toStdString() : "");
        ASSERT_TRUE(testing::turnUntil([&] { return sheet.isNull(); })) << "the sheet closes";
    }
    delete window;
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace exportWaitTests
} // namespace ravelmoss
