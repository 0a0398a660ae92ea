#include "Ravelmoss/document/LocalPath.h"

#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/ProjectDocument.h"

#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace ravelmoss {
namespace localPathTests {
namespace {

namespace fs = std::filesystem;

TEST(LocalPath, EveryNameKeepsItsBytesThroughAString)
{
    const std::string names[] = {
        "",
        "/home/someone/Videos/Beach.mov",
        "/tmp/Caf\xc3\xa9 \xf0\x9f\x8e\xac.mov",  // UTF-8 é and an emoji
        "/tmp/\xf0\x90\x82\x80",                  // U+10080: its low surrogate is U+DC80
        "/tmp/Caf\xe9.mov",                       // Latin-1 é
        "/tmp/\xff\xfe\x80",                      // bytes that begin nothing
        "/tmp/\xed\xa0\x80",                      // a surrogate written as UTF-8
        "/tmp/\xc3",                              // a sequence cut short
    };
    for (const std::string& bytes : names) {
        const QString path = pathString(bytes);
        EXPECT_EQ(pathBytes(path), bytes) << bytes;
        // Names in UTF-8 are the strings Qt itself makes of them.
        if (QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUtf8().toStdString() == bytes) {
            EXPECT_EQ(path, QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))) << bytes;
        } else {
            EXPECT_NE(path.toUtf8().toStdString(), bytes) << bytes;
        }
    }
    EXPECT_EQ(pathBytes(QStringLiteral("/tmp/Été")), "/tmp/\xc3\x89t\xc3\xa9");
}

TEST(LocalPath, DroppedFileURLsKeepTheirBytes)
{
    // A file manager drops names as escaped bytes in a text/uri-list.
    QMimeData dropped;
    dropped.setData(QStringLiteral("text/uri-list"),
                    "file:///tmp/Caf%E9%FF.mov\r\nfile:///tmp/%C3%89t%C3%A9%20plain.mov\r\nhttps://example.org/a.mov\r\n");
    const QList<QUrl> urls = dropped.urls();
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(localFileBytes(urls[0]), "/tmp/Caf\xe9\xff.mov");
    EXPECT_EQ(localFileBytes(urls[1]), "/tmp/\xc3\x89t\xc3\xa9 plain.mov");
    EXPECT_EQ(localFileBytes(urls[2]), "");
    EXPECT_EQ(localFileBytes(QUrl::fromLocalFile(QStringLiteral("/tmp/a b#c.mov"))), "/tmp/a b#c.mov");
}

TEST(LocalPath, ANameReadsWithReplacementCharactersAndGoesOutAsAURLWithItsBytes)
{
    struct Case {
        std::string bytes;
        QString readable;
    };
    const Case cases[] = {
        {"/tmp/Caf\xe9\xff.mov", QStringLiteral("/tmp/Caf\uFFFD\uFFFD.mov")}, // a byte each
        {"/tmp/\xc3\x89t\xc3\xa9 #1%.mov", QStringLiteral("/tmp/\u00C9t\u00E9 #1%.mov")},
        {"/tmp/\xf0\x90\x82\x80", QStringLiteral("/tmp/\U00010080")}, // not an escape, a real character
        {"/tmp/\xe2\x82", QStringLiteral("/tmp/\uFFFD")},                 // a sequence cut short
        // What would act on a title or a message around it shows escaped.
        {"/tmp/a\xe2\x80\xae" "gpj.exe\x1b\n<b>.mov", QStringLiteral("/tmp/a\\u202Egpj.exe\\u001B\\n<b>.mov")},
    };
    for (const Case& c : cases) {
        const QString path = pathString(c.bytes);
        EXPECT_EQ(readablePath(path).toStdString(), c.readable.toStdString()) << c.bytes;
        EXPECT_EQ(localFileBytes(localFileURL(path)), c.bytes) << c.bytes;
    }
    EXPECT_EQ(localFileURL(pathString("/tmp/Caf\xe9\xff.mov")).toString(QUrl::FullyEncoded),
              QStringLiteral("file:///tmp/Caf%E9%FF.mov"));
}

TEST(LocalPath, AProjectFolderNamedInOtherBytesOpensAndSaves)
{
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-local-path-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Taken away however the test ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removal(
        &folder, [](const fs::path* made) { fs::remove_all(*made); });
    const fs::path package = folder / "Caf\xe9\xff.ravelmoss";

    {
        ProjectDocument made;
        made.setInitialProject(Project(1280, 720, 25));
        ASSERT_FALSE(made.save(pathString(package.string())));
    }
    ASSERT_TRUE(fs::is_regular_file(package / "project.json"));

    ProjectDocument document;
    const auto failure = document.read(pathString(package.string()));
    ASSERT_FALSE(failure) << failure->message();
    EXPECT_EQ(document.project().width, 1280);
    document.edit(QStringLiteral("Change Width"), std::nullopt, [](Project& p) { p.width = 640; });
    const auto saved = document.save(document.filePath());
    ASSERT_FALSE(saved) << saved->message();
    // Saved where it was read, and nowhere else.
    ProjectDocument again;
    ASSERT_FALSE(again.read(pathString(package.string())));
    EXPECT_EQ(again.project().width, 640);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(LocalPath, PanelsComeBackToSuchAFolderAndMessagesNameSuchAProjectReadably)
{
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-local-folders-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const fs::path other = folder / "Caf\xe9\xff";
    fs::create_directories(other);
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removal(
        &folder, [](const fs::path* made) { fs::remove_all(*made); });
    const QString otherFolder = pathString(other.string());

    // The import panel opens where the last import came from; the export
    // panel beside the project.
    FilePanels::rememberImportFolder(otherFolder);
    EXPECT_EQ(pathBytes(FilePanels::importFolder()), other.string());
    EXPECT_EQ(pathBytes(FilePanels::exportFolder(pathString((other / "Trip.ravelmoss").string()))), other.string());
    QSettings().remove(QStringLiteral("LastImportFolder"));

    // A project another application changed names itself as the window does.
    const QString path = pathString((other / "Non\xe9\xff.ravelmoss").string());
    ProjectDocument first, second;
    first.setInitialProject(Project(640, 360, 30));
    ASSERT_FALSE(first.save(path));
    ASSERT_FALSE(second.read(path));
    first.edit(QStringLiteral("Change Width"), std::nullopt, [](Project& p) { p.width = 320; });
    ASSERT_FALSE(first.save(path));
    second.edit(QStringLiteral("Change Width"), std::nullopt, [](Project& p) { p.width = 200; });
    const auto refused = second.save(path);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "The project \u201CNon\uFFFD\uFFFD.ravelmoss\u201D couldn't be saved because another "
                                  "application changed it.");
}

} // namespace
} // namespace localPathTests
} // namespace ravelmoss
