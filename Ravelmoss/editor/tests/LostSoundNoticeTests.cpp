// A sound whose data is lost for more than a second in the middle is heard
// as silence there, and the window says so once, naming the file, how much
// was lost and from where.

#include "EditorFixtures.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/LostSoundNotices.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaWorkers.h"
#include "core/model/Project.h"
#include "platform/av/tests/DamageFixtures.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss {
namespace lostSoundNoticeTests {
namespace {

using Stretch = Waveform::LostStretch;

TEST(LostSoundNotices, SayHowMuchOfWhichFileIsLostAndFromWhere)
{
    const struct {
        const char* name;
        std::vector<Stretch> lost;
        std::string message;
    } cases[] = {
        {"none", {}, ""},
        {"one stretch", {{4.48, 1.109}},
         "1.1 s of the sound of \u201Cx.mov\u201D is damaged and is heard as silence from 0:04.5."},
        {"three, the first past a minute", {{65.0, 2.0}, {70.0, 1.5}, {80.04, 1.01}},
         "4.5 s of the sound of \u201Cx.mov\u201D is damaged, in 3 places from 1:05.0 on, and is heard as silence "
         "there."},
        {"past an hour", {{3723.44, 1.25}},
         "1.3 s of the sound of \u201Cx.mov\u201D is damaged and is heard as silence from 1:02:03.4."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lostSoundMessage("x.mov", c.lost), c.message);
    }
}

// A sound of 7 s whose AAC packets are zeroed for 1.1 s from 4.48 s (52 of
// them): the waveform reads through the damage, and the window says where,
// once: a later change of the catalog doesn't say it again. The waveform
// failed as damaged, and nothing was said while every export failed. An
// Opus sound of 10 s with a page of another stream, which no link began, at
// 3 s: the page's second is told as lost, though it lasts no more than one;
// nothing was said of it, and the sound imported lasting 3.0 s.
TEST(EditorLostSound, IsToldOnceNamingTheFileAndWhere)
{
    const struct {
        const char* name;
        double seconds;
        std::function<std::string(const std::string&)> write;
        std::string message;
    } cases[] = {
        {"song.m4a", 7,
         [](const std::string& path) {
             av::fixtures::Sound sound;
             sound.encoder = "aac";
             sound.container = "ipod";
             sound.frames = 7 * 48000;
             const std::string written = av::fixtures::writeSound(path, sound);
             return written.empty() ? av::fixtures::zeroSoundPackets(path, 211, 52) : written;
         },
         "1.1 s of the sound of \u201Csong.m4a\u201D is damaged and is heard as silence from 0:04.5."},
        {"strayed.opus", 10,
         [](const std::string& path) {
             av::fixtures::Sound sound;
             sound.encoder = "libopus";
             sound.container = "opus";
             sound.frames = 10 * 48000;
             const std::string written = av::fixtures::writeSound(path, sound);
             return written.empty()
                        ? av::fixtures::changeOggSerial(path, av::fixtures::oggPageReaching(path, 4 * 48000))
                        : written;
         },
         "1.0 s of the sound of \u201Cstrayed.opus\u201D is damaged and is heard as silence from 0:03.0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = av::fixtures::temporaryFolder();
        MediaItem song = testing::mediaItem(MediaKind::audio, c.seconds, true, c.name);
        song.path = folder + "/" + c.name;
        ASSERT_EQ(c.write(song.path), "");
        Project project(64, 36, 30);
        project.media.append(song);

        auto catalog = MediaCatalog::make(MediaWorkers::standard());
        DocumentController documents;
        auto document = std::make_unique<ProjectDocument>(ProjectDocument::Clock{}, catalog);
        document->setInitialProject(project);
        auto* window = new EditorWindow(std::move(document), documents);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        catalog->load({song});
        const auto told = [&] { return window->findChild<QMessageBox*>("editorError"); };
        EXPECT_TRUE(testing::turnUntil([&] { return told() != nullptr; })) << "nothing said";
        if (told()) {
            EXPECT_EQ(told()->text().toStdString(), c.message);
            told()->close();
            EXPECT_TRUE(testing::turnUntil([&] { return !told(); })) << "the message stayed";
        }
        const Waveform* waveform = catalog->waveforms().find(song.id);
        ASSERT_TRUE(waveform);
        EXPECT_NEAR(waveform->duration(), c.seconds, 0.02) << "the waveform reads to the end";

        foundation::NotificationCenter::defaultCenter().post(std::string(MediaCatalog::didChange), catalog.get());
        ASSERT_TRUE(testing::turnUntil([&] { return !catalog->isBusy(); }));
        EXPECT_FALSE(QTest::qWaitFor([&] { return told() != nullptr; }, 500)) << "said again";
        delete window;
        std::filesystem::remove_all(folder);
    }
}

} // namespace
} // namespace lostSoundNoticeTests
} // namespace ravelmoss
