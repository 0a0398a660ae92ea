// Showing an exported movie: the file manager, else the folder, else words.
#include "Ravelmoss/editor/FileReveal.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

TEST(FileReveal, FallsBackFromTheFileManagerToTheFolderToWords)
{
    struct Case {
        bool fileManager, folderOpener;
        FileReveal::Outcome outcome;
    };
    const Case cases[] = {
        {true, true, FileReveal::Outcome::shownSelected},
        {false, true, FileReveal::Outcome::folderOpened},
        {false, false, FileReveal::Outcome::told},
    };
    for (const Case& c : cases) {
        QStringList selected, opened, told;
        FileReveal reveal;
        reveal.showSelected = [&](const QString& path) {
            selected << path;
            return c.fileManager;
        };
        reveal.openFolder = [&](const QString& folder) {
            opened << folder;
            return c.folderOpener;
        };
        reveal.tell = [&](const QString& message) { told << message; };
        EXPECT_EQ(reveal.reveal("/home/ana/Videos/Trip.mov"), c.outcome);
        EXPECT_EQ(selected, QStringList{"/home/ana/Videos/Trip.mov"});
        EXPECT_EQ(opened, c.fileManager ? QStringList{} : QStringList{"/home/ana/Videos"});
        if (c.outcome == FileReveal::Outcome::told) {
            ASSERT_EQ(told.size(), 1);
            // The words name the movie and where it is.
            EXPECT_TRUE(told[0].contains("Trip.mov")) << told[0].toStdString();
            EXPECT_TRUE(told[0].contains("/home/ana/Videos")) << told[0].toStdString();
        } else {
            EXPECT_TRUE(told.isEmpty());
        }
    }
}

// With no file manager on the session bus (here: no bus at all), asking it
// fails at once rather than waiting, so the fallbacks follow.
TEST(FileReveal, NoFileManagerAnswersNoAtOnce)
{
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ravelmoss-no-bus");
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(FileReveal::showInFileManager("/tmp/Trip.mov"));
    EXPECT_LT(clock.elapsed(), 3000);
    QStringList told;
    FileReveal reveal = FileReveal::desktop();
    reveal.openFolder = [](const QString&) { return false; }; // no folder opener either
    reveal.tell = [&](const QString& message) { told << message; };
    EXPECT_EQ(reveal.reveal("/tmp/Trip.mov"), FileReveal::Outcome::told);
    EXPECT_EQ(told.size(), 1);
    if (saved.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

} // namespace
} // namespace ravelmoss
